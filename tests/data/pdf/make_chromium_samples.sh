#!/usr/bin/env bash
# Rebuilds the Chromium-made PDF fixtures of the PDF reader tests (needs Debian's chromium,
# fonts-farsiweb, fonts-noto-core and culmus; the tests themselves use only the committed files):
# - chromium-persian-nonjoiner.pdf: a Persian title and four sentences of words that a zero-width
#   non-joiner keeps apart ("می‌خواهیم", "همه‌چیز"), set right to left twice, in Nazli and in Noto
#   Naskh Arabic. Chromium gives each letter a span with its text, and draws a non-joiner as a
#   space in a span of its own, at the place of the letter after it in the order of display.
# - chromium-close-paragraphs.pdf from chromium-close-paragraphs.txt (the tests read it too): its
#   title, six short paragraphs set close (a gap of 0.25 cm below each, lines 1.35 of the size
#   apart; three end without a stop) in Nazli 11 cm wide, then a page of its heading and four
#   paragraphs in two columns. Chromium puts each line at a whole pixel, so the 16.2 pt line step
#   shows as 15.75 and 16.5 pt, the paragraph gap as 23.25 pt.
# - chromium-hebrew-list.pdf: a Hebrew report on a page 10 cm wide, in David CLM (culmus): its
#   title set large wraps before its year, and a list lettered in Hebrew ("א.", "ב.", "ג."), set
#   close (hebrew-list.html), has an item that wraps before its last word, a version in brackets.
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
print_pdf() {
  chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --no-pdf-header-footer --user-data-dir="$work/profile" \
    --print-to-pdf="$here/$2" "$work/$1" >/dev/null 2>&1
}
print_pdf sample.html chromium-persian-nonjoiner.pdf
{
  cat <<'HTML'
<!DOCTYPE html>
<html lang="he" dir="rtl"><head><meta charset="utf-8"><title>דוח פעילות לשנת 2023</title>
<style>@page { size: 10cm 16cm; margin: 1.5cm } body { font: 12pt 'David CLM' }
h1 { font: bold 26pt 'David CLM' }</style></head><body>
<h1>דוח פעילות לשנת 2023</h1>
<p>בשנה החולפת השלמנו את רוב המשימות שתכננו, והצוות גדל לשנים עשר אנשים.</p>
HTML
  cat "$here/hebrew-list.html"
  echo '</body></html>'
} >"$work/list.html"
print_pdf list.html chromium-hebrew-list.pdf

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
print_pdf close.html chromium-close-paragraphs.pdf
