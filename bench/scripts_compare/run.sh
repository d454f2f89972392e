#!/usr/bin/env bash
# Sets the source texts of every script as PDF pages with five producers (once) and scores what a
# build of the program hears from them, beside pdftotext.
#
#   bench/scripts_compare/run.sh [ZELT_INVOKE] [NAME]
#       ZELT_INVOKE  the build to score (default: build/default/bin/zelt-invoke)
#       NAME         names the result files (default: scores)
#   CORPUS=DIR       the corpus folder (default: build/scripts-corpus); made when it has no READY
#   BASELINE=FILE    an earlier run's NAME.json: the tables give its share beside this one's
#   JOBS=N           imports at once (default 2)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
corpus="${CORPUS:-$repo/build/scripts-corpus}"
zelt="${1:-$repo/build/default/bin/zelt-invoke}"
name="${2:-scores}"

packages=(python3-gi python3-gi-cairo gir1.2-pango-1.0 python3-icu poppler-utils ghostscript
  libreoffice-writer-nogui texlive-xetex texlive-luatex texlive-lang-arabic texlive-lang-other
  fonts-noto-core fonts-noto-extra fonts-noto-cjk fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi

if [ ! -f "$corpus/READY" ]; then
  /usr/bin/python3 "$here/make_corpus.py" "$corpus" -j "${JOBS:-2}"
  touch "$corpus/READY"
fi
args=(--zelt "$zelt" --corpus "$corpus" --name "$name" -j "${JOBS:-2}")
[ -n "${BASELINE:-}" ] && args+=(--baseline "$BASELINE")
exec /usr/bin/python3 "$here/score.py" "${args[@]}"
