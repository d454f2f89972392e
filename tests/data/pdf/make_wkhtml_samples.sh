#!/usr/bin/env bash
# Rebuilds the wkhtmltopdf-made PDF fixtures of the PDF reader tests (needs Debian's wkhtmltopdf
# and fonts-noto-core; the tests themselves use only the committed files):
# - wkhtml-hebrew.pdf: a right-to-left Hebrew page whose paragraphs hold Latin phrases, numbers
#   and a Latin phrase in brackets. wkhtmltopdf draws each glyph on its own and maps the space
#   of the Hebrew face to a tab.
# - wkhtml-hebrew-list.pdf: a Hebrew paragraph and a list lettered in Hebrew ("א.", "ב.", "ג.";
#   hebrew-list.html), its items set close, each label drawn with a tab after it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/hebrew.html" <<'HTML'
<!DOCTYPE html>
<html dir="rtl" lang="he"><head><meta charset="utf-8">
<style>body { font-family: "Noto Sans Hebrew"; font-size: 14pt; }</style></head><body>
<h1>דוח פעילות לשנת 2023</h1>
<p>כדי להתקין את התוכנה הריצו את הפקודה sudo apt install zelt במסוף של המחשב.</p>
<p>התוכנה נבדקה על Red Hat וגם ב-Debian 12 ועל Ubuntu 22.04 בהצלחה רבה.</p>
<p>הדוח השנתי (Annual Report) פורסם בחודש שעבר.</p>
</body></html>
HTML
wkhtmltopdf --quiet "$work/hebrew.html" "$here/wkhtml-hebrew.pdf"
{
  cat <<'HTML'
<!DOCTYPE html>
<html dir="rtl" lang="he"><head><meta charset="utf-8">
<style>body { font-family: "Noto Sans Hebrew"; font-size: 14pt; }</style></head><body>
<p>בשנה החולפת השלמנו את רוב המשימות שתכננו:</p>
HTML
  cat "$here/hebrew-list.html"
  echo '</body></html>'
} >"$work/hebrew-list.html"
wkhtmltopdf --quiet "$work/hebrew-list.html" "$here/wkhtml-hebrew-list.pdf"
