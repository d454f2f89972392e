#!/bin/sh
# Makes sample.doc (Word 97-2003) from sample.txt with LibreOffice (Debian package
# libreoffice-writer-nogui). Run once; the result is committed.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
HOME=$tmp soffice --headless --convert-to doc:"MS Word 97" --outdir "$tmp" sample.txt >/dev/null
cp "$tmp/sample.doc" sample.doc
rm -rf "$tmp"
