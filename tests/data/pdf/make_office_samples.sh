#!/usr/bin/env bash
# Rebuilds the LibreOffice-made PDF fixtures of the PDF reader tests (needs Debian's
# libreoffice-writer and fonts-noto-core; the tests themselves use only the committed files):
# - office-rtl/NAME.pdf: each office-rtl/NAME.txt holds a title on its first line and a paragraph
#   on each line after it; the script writes it as a right-to-left document in a Noto face,
#   right-aligned as such text is set, in one column or in two (NAME-columns), the text's last
#   line alone in the left column (arabic-spill), or a short section in two columns below one
#   (arabic-section). The tests read the
#   same .txt files: every paragraph must come back whole, as written.
# - persian-nonjoiner.pdf: a Persian title and three sentences of words that a zero-width
#   non-joiner keeps apart ("می‌خوانم", "درس‌ها"), set right to left twice, in Noto Naskh Arabic and
#   in Noto Kufi Arabic. LibreOffice draws each non-joiner as a space pulled back by a kern, at
#   the place of the letter after it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }
paragraph() { printf '<text:p text:style-name="%s">%s</text:p>\n' "$1" "$(printf '%s' "$2" | escape)"; }

# document_head FONT-FACE-DECLS: the flat document's root element and its font faces.
document_head() {
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>$1</office:font-face-decls>
XML
}
document_tail() { echo '</office:text></office:body></office:document>'; }

# office_rtl NAME FONT COLUMNS [PAGE-HEIGHT [SECTION]]: with SECTION, the page has one column and
# the paragraphs from the third on stand in a section of COLUMNS balanced columns.
office_rtl() {
  local name=$1 font=$2 columns=$3 height=${4:-29.7cm} section=${5:-} gap="" cols=""
  cols="<style:columns fo:column-count=\"$columns\" fo:column-gap=\"0.6cm\"/>"
  [ "$columns" -gt 1 ] && [ -z "$section" ] && gap=$cols
  document_head "<style:font-face style:name=\"$font\" svg:font-family=\"'$font'\"/>"
  cat <<XML
<office:styles>
 <style:style style:name="Standard" style:family="paragraph">
  <style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="end" fo:margin-bottom="0.4cm"/>
  <style:text-properties style:font-name="$font" fo:font-size="12pt" style:font-name-complex="$font" style:font-size-complex="12pt"/>
 </style:style>
 <style:style style:name="Title" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.5cm"/>
  <style:text-properties fo:font-size="20pt" fo:font-weight="bold" style:font-size-complex="20pt" style:font-weight-complex="bold"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="page">
  <style:page-layout-properties fo:page-width="21cm" fo:page-height="$height" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm" style:writing-mode="rl-tb">$gap</style:page-layout-properties>
 </style:page-layout>
 <style:style style:name="Columns" style:family="section"><style:section-properties>$cols</style:section-properties></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="page"/></office:master-styles>
<office:body><office:text>
XML
  local style=Title line n=0
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    n=$((n + 1))
    [ -n "$section" ] && [ $n -eq 3 ] && echo '<text:section text:style-name="Columns" text:name="Columns">'
    paragraph "$style" "$line"
    style=Standard
  done <"$here/office-rtl/$name.txt"
  [ -n "$section" ] && echo '</text:section>'
  document_tail
}

persian_nonjoiner() {
  local zwnj=$'\u200c' face
  document_head "<style:font-face style:name=\"Naskh\" svg:font-family=\"'Noto Naskh Arabic'\"/>
 <style:font-face style:name=\"Kufi\" svg:font-family=\"'Noto Kufi Arabic'\"/>"
  cat <<'XML'
<office:automatic-styles>
 <style:style style:name="Title" style:family="paragraph">
  <style:paragraph-properties style:writing-mode="rl-tb" fo:margin-bottom="0.4cm"/>
  <style:text-properties style:font-name-complex="Naskh" style:font-size-complex="20pt"
   style:font-weight-complex="bold"/>
 </style:style>
 <style:style style:name="Naskh" style:family="paragraph">
  <style:paragraph-properties style:writing-mode="rl-tb" fo:margin-bottom="0.3cm"/>
  <style:text-properties style:font-name-complex="Naskh" style:font-size-complex="12pt"/>
 </style:style>
 <style:style style:name="Kufi" style:family="paragraph">
  <style:paragraph-properties style:writing-mode="rl-tb" fo:margin-bottom="0.3cm"/>
  <style:text-properties style:font-name-complex="Kufi" style:font-size-complex="12pt"/>
 </style:style>
</office:automatic-styles>
<office:body><office:text>
XML
  paragraph Title "کتاب${zwnj}های فارسی"
  for face in Naskh Kufi; do
    paragraph $face "این کتاب را می${zwnj}خوانم و روبه${zwnj}روی خانه می${zwnj}نشینم."
    paragraph $face "نامه${zwnj}ها را به${zwnj}سرعت می${zwnj}نویسم و درس${zwnj}ها را می${zwnj}خوانیم."
    paragraph $face "نسخه${zwnj}های پشتیبانی${zwnj}شده سال${zwnj}ها کار می${zwnj}کند."
  done
  document_tail
}

for sample in "hebrew Noto Sans Hebrew" "arabic Noto Naskh Arabic" "persian Noto Naskh Arabic" \
  "hebrew-columns Noto Sans Hebrew" "arabic-columns Noto Naskh Arabic"; do
  name=${sample%% *}
  font=${sample#* }
  columns=1
  [[ $name == *-columns ]] && columns=2
  office_rtl "$name" "$font" "$columns" >"$work/$name.fodt"
done
# A page 13 cm high leaves the right column one line short of the text, which ends in the left
# one; a section of two balanced columns holds a few lines in each, below a paragraph across the
# page.
office_rtl arabic-spill "Noto Naskh Arabic" 2 13cm >"$work/arabic-spill.fodt"
office_rtl arabic-section "Noto Naskh Arabic" 2 29.7cm section >"$work/arabic-section.fodt"
persian_nonjoiner >"$work/persian-nonjoiner.fodt"
(cd "$work" && soffice --headless --convert-to pdf ./*.fodt >/dev/null 2>&1)
cp "$work"/persian-nonjoiner.pdf "$here/"
rm "$work"/persian-nonjoiner.pdf
cp "$work"/*.pdf "$here/office-rtl/"
