#!/usr/bin/env bash
# Rebuilds the Chromium-made PDF fixtures of the PDF reader tests (needs Debian's chromium,
# fonts-farsiweb and fonts-noto-core; the tests themselves use only the committed files):
# - chromium-persian-nonjoiner.pdf: a Persian title and four sentences of words that a zero-width
#   non-joiner keeps apart ("می‌خواهیم", "همه‌چیز"), set right to left twice, in Nazli and in Noto
#   Naskh Arabic. Chromium gives each letter a span with its text, and draws a non-joiner as a
#   space in a span of its own, at the place of the letter after it in the order of display.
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
