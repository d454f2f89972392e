#!/usr/bin/env bash
# Makes ui/symbols.woff2: the few symbol glyphs the page draws (player buttons, menu marks) cut
# out of Noto Sans Symbols 2 (SIL Open Font License), so they show whatever fonts a desktop has.
# Needs Debian's fonts-noto-core, python3-fonttools and python3-brotli; the result is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
font=$(fc-list ":family=Noto Sans Symbols2" file | head -1 | cut -d: -f1)
[ -n "$font" ] || { echo "install fonts-noto-core" >&2; exit 1; }
# ⏭ ⏮ ⏸ ⏵ ▶ ▤ ▦ ☰ ♀ ♂ ♪ ✕ ⋯ ↑ ↓ ↻ ⤓ 🖼 🗑
/usr/bin/python3 -m fontTools.subset "$font" --output-file=ui/symbols.woff2 --flavor=woff2 --no-hinting --desubroutinize \
  --layout-features='' --name-IDs='*' --name-legacy --drop-tables+=FFTM \
  --unicodes=U+23ED,U+23EE,U+23F8,U+23F5,U+25B6,U+25A4,U+25A6,U+2630,U+2640,U+2642,U+266A,U+2715,U+22EF,U+2191,U+2193,U+21BB,U+2913,U+1F5BC,U+1F5D1
