#!/usr/bin/env bash
# Rebuilds the LibreOffice-made PDF fixtures of the PDF reader tests (needs Debian's
# libreoffice-writer, zip, fonts-noto-core, fonts-sil-ezra and culmus; the tests themselves use
# only the committed files):
# - office-rtl/NAME.pdf: each office-rtl/NAME.txt holds a title on its first line and a paragraph
#   on each line after it; the script writes it as a right-to-left document in a Noto face,
#   right-aligned as such text is set, in one column or in two (NAME-columns), the text's last
#   line alone in the left column (arabic-spill), or a short section in two columns below one
#   (arabic-section). The tests read the same .txt files: every paragraph must come back whole, as
#   written. hebrew-cantillation holds Genesis 1:1-5 with vowels and cantillation marks, in Ezra
#   SIL SR: LibreOffice shows a letter's marks before it, the first often over the end of the
#   letter before.
# - office-rtl/NAME-docx.pdf: the same from a Word document (DOCX) of right-to-left paragraphs
#   as a word processor saves it, with no space after its paragraphs; lines of the .txt that
#   start with "• " are the items of a bulleted list. NAME-narrow-docx is set so on a narrow page,
#   paragraphs whose last line holds only a Latin name and a number, or the number; persian-narrow
#   is its text from an ODT, set with no space after its paragraphs.
# - office-rtl/hebrew-report.pdf: a Hebrew report whose title, a year at its end, stands in the
#   page's running head and, set large on a narrow page, wraps before the year; below it a
#   paragraph and the items of a list lettered "א.", "ב.", "ג.", set close (office_report).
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

# text_styles FONT TITLE-SIZE STANDARD-ATTRIBUTES: the right-to-left text's paragraph style, 12 pt
# in FONT, and the title's, bold in TITLE-SIZE and centred.
text_styles() {
  local font=$1 size=$2 extra=$3
  cat <<XML
 <style:style style:name="Standard" style:family="paragraph">
  <style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="end"$extra/>
  <style:text-properties style:font-name="$font" fo:font-size="12pt" style:font-name-complex="$font" style:font-size-complex="12pt"/>
 </style:style>
 <style:style style:name="Title" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.5cm"/>
  <style:text-properties fo:font-size="$size" fo:font-weight="bold" style:font-size-complex="$size" style:font-weight-complex="bold"/>
 </style:style>
XML
}

# office_rtl NAME FONT COLUMNS [PAGE-HEIGHT [SECTION [PAGE-WIDTH SPACE-AFTER]]]: with SECTION,
# the page has one column and the paragraphs from the third on stand in a section of COLUMNS
# balanced columns; paragraphs have 0.4 cm after them unless SPACE-AFTER says otherwise.
office_rtl() {
  local name=$1 font=$2 columns=$3 height=${4:-29.7cm} section=${5:-} width=${6:-21cm}
  local after=${7:-0.4cm} gap="" cols=""
  cols="<style:columns fo:column-count=\"$columns\" fo:column-gap=\"0.6cm\"/>"
  [ "$columns" -gt 1 ] && [ -z "$section" ] && gap=$cols
  document_head "<style:font-face style:name=\"$font\" svg:font-family=\"'$font'\"/>"
  cat <<XML
<office:styles>
$(text_styles "$font" 20pt " fo:margin-bottom=\"$after\"")
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="page">
  <style:page-layout-properties fo:page-width="$width" fo:page-height="$height" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2.5cm" fo:margin-right="2.5cm" style:writing-mode="rl-tb">$gap</style:page-layout-properties>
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

# docx_rtl NAME FONT DIR [PAGE-WIDTH]: writes DIR/NAME.docx, on an A4 page or one PAGE-WIDTH
# twips wide (an inch of margin each side).
docx_rtl() {
  local name=$1 font=$2 out=$3 width=${4:-11906} d line first=1 size num
  d="$(mktemp -d)"
  mkdir -p "$d/_rels" "$d/word/_rels"
  cat >"$d/[Content_Types].xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/><Override PartName="/word/numbering.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/></Types>
XML
  cat >"$d/_rels/.rels" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>
XML
  cat >"$d/word/_rels/document.xml.rels" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/></Relationships>
XML
  cat >"$d/word/numbering.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/><w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="360"/></w:pPr></w:lvl></w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>
XML
  {
    echo '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    echo '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
    while IFS= read -r line; do
      [ -z "$line" ] && continue
      size=24 num=""
      [ $first = 1 ] && size=36 first=0
      if [[ $line == "• "* ]]; then
        line=${line#• }
        num='<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>'
      fi
      printf '<w:p><w:pPr>%s<w:bidi/><w:spacing w:after="0" w:line="259" w:lineRule="auto"/></w:pPr>' "$num"
      printf '<w:r><w:rPr><w:rFonts w:ascii="%s" w:hAnsi="%s" w:cs="%s"/><w:rtl/><w:sz w:val="%s"/><w:szCs w:val="%s"/></w:rPr>' "$font" "$font" "$font" $size $size
      printf '<w:t xml:space="preserve">%s</w:t></w:r></w:p>\n' "$(printf '%s' "$line" | escape)"
    done <"$here/office-rtl/$name.txt"
    echo '<w:sectPr><w:pgSz w:w="'"$width"'" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="708" w:footer="708" w:gutter="0"/><w:bidi/></w:sectPr></w:body></w:document>'
  } >"$d/word/document.xml"
  (cd "$d" && zip -qX -r "$out/$name.docx" '[Content_Types].xml' _rels word)
  rm -rf "$d"
}

# office_report NAME FONT: NAME.txt's title in the page's running head and set large on a page
# 10 cm wide, where it wraps before its last word; the paragraphs below it set with no space
# between them, as a word processor's defaults set them.
office_report() {
  local name=$1 font=$2 title line style=Title
  title=$(head -n 1 "$here/office-rtl/$name.txt")
  document_head "<style:font-face style:name=\"$font\" svg:font-family=\"'$font'\"/>"
  cat <<XML
<office:styles>
$(text_styles "$font" 26pt "")
 <style:style style:name="Header" style:family="paragraph" style:parent-style-name="Standard">
  <style:paragraph-properties fo:text-align="center"/>
  <style:text-properties fo:font-size="9pt" style:font-size-complex="9pt"/>
 </style:style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="page">
  <style:page-layout-properties fo:page-width="10cm" fo:page-height="16cm" fo:margin-top="1cm" fo:margin-bottom="1cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm" style:writing-mode="rl-tb"/>
  <style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.4cm"/></style:header-style>
 </style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="page">
<style:header>$(paragraph Header "$title")</style:header></style:master-page></office:master-styles>
<office:body><office:text>
XML
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    paragraph "$style" "$line"
    style=Standard
  done <"$here/office-rtl/$name.txt"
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
  "hebrew-columns Noto Sans Hebrew" "arabic-columns Noto Naskh Arabic" \
  "hebrew-cantillation Ezra SIL SR"; do
  name=${sample%% *}
  font=${sample#* }
  columns=1
  [[ $name == *-columns ]] && columns=2
  office_rtl "$name" "$font" "$columns" >"$work/$name.fodt"
done
for sample in "hebrew-docx Noto Sans Hebrew" "arabic-docx Noto Naskh Arabic" \
  "persian-docx Noto Naskh Arabic"; do
  docx_rtl "${sample%% *}" "${sample#* }" "$work"
done
# Text 4, 9 and 7 cm wide: a paragraph's last line holds only "365." or "Microsoft 365.", the
# Arabic one breaks a range of years at its hyphen.
docx_rtl arabic-narrow-docx "Noto Naskh Arabic" "$work" 5148
docx_rtl hebrew-narrow-docx "Noto Sans Hebrew" "$work" 7982
docx_rtl persian-narrow-docx "Noto Naskh Arabic" "$work" 6848
# A page 13 cm high leaves the right column one line short of the text, which ends in the left
# one; a section of two balanced columns holds a few lines in each, below a paragraph across the
# page.
office_rtl arabic-spill "Noto Naskh Arabic" 2 13cm >"$work/arabic-spill.fodt"
office_rtl arabic-section "Noto Naskh Arabic" 2 29.7cm section >"$work/arabic-section.fodt"
# The same set close in a column 5 cm wide from an ODT.
office_rtl persian-narrow "Noto Naskh Arabic" 1 29.7cm "" 10cm 0cm >"$work/persian-narrow.fodt"
office_report hebrew-report "David CLM" >"$work/hebrew-report.fodt"
persian_nonjoiner >"$work/persian-nonjoiner.fodt"
(cd "$work" && soffice -env:UserInstallation="file://$work/profile" --headless \
  --convert-to pdf ./*.fodt ./*.docx >/dev/null 2>&1)
cp "$work"/persian-nonjoiner.pdf "$here/"
rm "$work"/persian-nonjoiner.pdf
cp "$work"/*.pdf "$here/office-rtl/"
