#!/bin/sh
# Makes sample.doc and hyphenated.doc (Word 97-2003) from their .txt with LibreOffice (Debian
# package libreoffice-writer-nogui). Run once; the results are committed. hyphenated.txt is a
# paragraph of the bzip2 manual whose hyphenated word falls at antiword's line wrap.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
for name in sample hyphenated; do
  HOME=$tmp soffice --headless --convert-to doc:"MS Word 97" --outdir "$tmp" $name.txt >/dev/null
  cp "$tmp/$name.doc" $name.doc
done
rm -rf "$tmp"
