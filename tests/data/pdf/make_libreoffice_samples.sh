#!/usr/bin/env bash
# Rebuilds the LibreOffice-made PDF fixtures of the PDF reader tests (needs LibreOffice Writer and
# Debian's fonts-noto-core; the tests themselves use only the committed files):
# - persian-nonjoiner.pdf: a Persian title and three sentences of words that a zero-width
#   non-joiner keeps apart ("می‌خوانم", "درس‌ها"), set right to left twice, in Noto Naskh Arabic and
#   in Noto Kufi Arabic. LibreOffice draws each non-joiner as a space pulled back by a kern, at
#   the place of the letter after it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

zwnj=$'\u200c'
paragraph() { printf '<text:p text:style-name="%s">%s</text:p>\n' "$1" "$2"; }
{
  cat <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Naskh" svg:font-family="'Noto Naskh Arabic'"/>
 <style:font-face style:name="Kufi" svg:font-family="'Noto Kufi Arabic'"/>
</office:font-face-decls>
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
  echo '</office:text></office:body></office:document>'
} >persian-nonjoiner.fodt
soffice --headless --convert-to pdf persian-nonjoiner.fodt >/dev/null 2>&1
cp persian-nonjoiner.pdf "$here/persian-nonjoiner.pdf"
