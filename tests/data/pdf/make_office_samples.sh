#!/usr/bin/env bash
# Rebuilds the LibreOffice-made PDF fixtures of the PDF reader tests in office-rtl/ (needs
# Debian's libreoffice-writer and fonts-noto-core; the tests themselves use only the committed
# files). Each NAME.txt holds a title on its first line and a paragraph on each line after it; the
# script writes it as a right-to-left document in a Noto face, right-aligned as such text is set,
# in one column or in two (NAME-columns), and has LibreOffice print it to NAME.pdf. The tests
# read the same .txt files: every paragraph must come back whole, as written.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)/office-rtl"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000

escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }

# fodt NAME FONT COLUMNS
fodt() {
  local name=$1 font=$2 columns=$3 gap=""
  [ "$columns" -gt 1 ] && gap="<style:columns fo:column-count=\"$columns\" fo:column-gap=\"0.6cm\"/>"
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="$font" svg:font-family="'$font'"/></office:font-face-decls>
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
  <style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm" style:writing-mode="rl-tb">$gap</style:page-layout-properties>
 </style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="page"/></office:master-styles>
<office:body><office:text>
XML
  local first=1
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    local style=Standard
    [ $first = 1 ] && style=Title
    first=0
    printf '<text:p text:style-name="%s">%s</text:p>\n' "$style" "$(printf '%s' "$line" | escape)"
  done <"$here/$name.txt"
  echo '</office:text></office:body></office:document>'
}

for sample in "hebrew Noto Sans Hebrew" "arabic Noto Naskh Arabic" "persian Noto Naskh Arabic" \
  "hebrew-columns Noto Sans Hebrew" "arabic-columns Noto Naskh Arabic"; do
  name=${sample%% *}
  font=${sample#* }
  columns=1
  [[ $name == *-columns ]] && columns=2
  fodt "$name" "$font" "$columns" >"$work/$name.fodt"
done
(cd "$work" && soffice --headless --convert-to pdf ./*.fodt >/dev/null 2>&1)
cp "$work"/*.pdf "$here/"
