#!/usr/bin/env bash
# Rebuilds the Chromium-made PDF fixtures of the PDF reader tests (needs Debian's chromium,
# fonts-farsiweb and fonts-noto-core; the tests themselves use only the committed files):
# - chromium-persian-nonjoiner.pdf: a Persian title and four sentences of words that a zero-width
#   non-joiner keeps apart ("می‌خواهیم", "همه‌چیز"), set right to left twice, in Nazli and in Noto
#   Naskh Arabic. Chromium gives each letter a span with its text, and draws a non-joiner as a
#   space in a span of its own, at the place of the letter after it in the order of display.
# - chromium-close-paragraphs.pdf from chromium-close-paragraphs.txt (the tests read it too): its
#   title, six short paragraphs set close (a gap of 0.25 cm below each, lines 1.35 of the size
#   apart; three end without a stop) in Nazli 11 cm wide, then a page of its heading and four
#   paragraphs in two columns. Chromium puts each line at a whole pixel, so the 16.2 pt line step
#   shows as 15.75 and 16.5 pt, the paragraph gap as 23.25 pt.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

zwnj=$'\u200c'
sentences=(
  "این کتاب را می${zwnj}خوانم و روبه${zwnj}روی خانه می${zwnj}نشینم."
  "نامه${zwnj}ها را به${zwnj}سرعت می${zwnj}نویسم و درس${zwnj}ها را می${zwnj}خوانیم."
  "نسخه${zwnj}های پشتیبانی${zwnj}شده سال${zwnj}ها کار می${zwnj}کند."
  "ما می${zwnj}خواهیم سیستم${zwnj}عامل را نصب کنیم و همه${zwnj}چیز به${zwnj}خوبی کار می${zwnj}کند."
)
{
  cat <<HTML
<!DOCTYPE html>
<html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>کتاب${zwnj}های فارسی</title>
<style>@page { size: A4; margin: 2cm } body { font-size: 12pt } h1 { font: bold 20pt 'Noto Naskh Arabic' }
.nazli { font-family: 'Nazli' } .naskh { font-family: 'Noto Naskh Arabic' }</style></head><body>
<h1>کتاب${zwnj}های فارسی</h1>
HTML
  for face in nazli naskh; do
    for s in "${sentences[@]}"; do printf '<p class="%s">%s</p>\n' "$face" "$s"; done
  done
  echo '</body></html>'
} >"$work/sample.html"
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --no-pdf-header-footer --user-data-dir="$work/profile" \
  --print-to-pdf="$here/chromium-persian-nonjoiner.pdf" "$work/sample.html" >/dev/null 2>&1

mapfile -t close <"$here/chromium-close-paragraphs.txt"
{
  cat <<HTML
<!DOCTYPE html>
<html lang="fa" dir="rtl"><head><meta charset="utf-8"><title>${close[0]}</title>
<style>@page { size: A4; margin: 2cm } html, body { margin: 0; padding: 0 }
body { font-family: 'Nazli'; font-size: 12pt; line-height: 1.35; width: 11cm }
h1 { font-size: 18pt; margin: 0.3cm 0 } p { margin: 0 0 0.25cm }
h2 { font-size: 14pt; margin: 0.3cm 0 0.2cm; break-before: page }
.columns { column-count: 2; column-gap: 0.8cm }</style></head><body>
<h1>${close[0]}</h1>
HTML
  for s in "${close[@]:1:6}"; do printf '<p>%s</p>\n' "$s"; done
  printf '<h2>%s</h2><div class="columns">\n' "${close[7]}"
  for s in "${close[@]:8}"; do printf '<p>%s</p>\n' "$s"; done
  echo '</div></body></html>'
} >"$work/close.html"
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --no-pdf-header-footer --user-data-dir="$work/profile" \
  --print-to-pdf="$here/chromium-close-paragraphs.pdf" "$work/close.html" >/dev/null 2>&1
