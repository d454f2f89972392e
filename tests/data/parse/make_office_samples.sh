#!/bin/sh
# Rebuilds the office fixtures of the DOCX and ODT reader tests (needs Debian's pandoc 2.17;
# the tests themselves use only the committed files).
set -e
cd "$(dirname "$0")"
pandoc office_sample.ru.md -o office_sample.ru.docx
pandoc office_sample.ru.md -o office_sample.ru.odt
# Pandoc's own reference document: every paragraph style it knows, written pretty-printed.
pandoc -o pandoc_reference.docx --print-default-data-file reference.docx
