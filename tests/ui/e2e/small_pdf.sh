#!/bin/sh
# Writes a small PDF to read aloud: a title, an author and three short numbered sections.
#   small_pdf.sh OUT.pdf
set -eu
groff -ms -Tpdf > "$1" <<'DOC'
.TL
Notes on Quiet Reading
.AU
Anna Test
.NH
Opening the book
.PP
A reader opens the book at the first page. The light is soft and the room is still.
.NH
The second chapter
.PP
The story moves on (slowly, as stories do) and the reader turns the page.
.NH
The last chapter
.PP
At the end the reader closes the book and sits quietly for a while.
DOC
