#!/usr/bin/env bash
# Rebuilds the LaTeX-made PDF fixtures of the PDF reader tests (needs Debian's texlive-latex-base
# and ghostscript; the tests themselves use only the committed files):
# - docsource-book.pdf: a class documented in its own source (ltxdoc, \DocInput of a file that is
#   mostly listing in 8 pt type beside 10 pt prose), running heads "N THE HARBOUR DOCUMENT
#   CLASSES" and "2. IMPLEMENTATION N" set smaller than their page numbers; latex, dvips, ps2pdf.
#   With "pdftex" as the argument it is also made by pdflatex, as docsource-book-pdftex.pdf.
# - code-columns.pdf: two-column pages with code on the left and prose on the right, a list on
#   the left and prose on the right, and prose on the left and code on the right.
# - names-column.pdf: thanks in two columns: the first column ends in mid-sentence, a float of
#   changes in smaller type stands at the head of the second (flafter keeps it after its place),
#   and the names in small caps that end the sentence follow it, above a section title.
# - sections-columns.pdf: two sections one under the other, each under a full-width title as
#   short as a column and set in balanced columns (multicol): a list of changes, then a list and
#   a sentence of thanks whose last word ends the left column, the names in small caps that
#   finish it heading the right one.
# - persian-bullet-code.pdf: XeLaTeX and xepersian (texlive-xetex, texlive-lang-arabic, Noto Naskh
#   Arabic): a Persian paragraph ending in a colon, a line of code in a typewriter face, a list of
#   two items whose first line holds more Latin letters than Persian ones and ends at the left in a
#   Persian word, then English prose and code, so that the page holds less than two thirds of
#   Persian letters.
# - persian-contents.pdf: the contents of a Persian report (xepersian, xelatex, Amiri; needs
#   texlive-xetex, texlive-lang-arabic and fonts-hosny-amiri): chapters, sections and subsections
#   indented by level from the right, their leaders and page numbers at the left, two titles
#   ending in a Latin name. persian-contents.txt holds its entries as written, one a line.
# Every sentence of their prose is different ("... on day N."), so a test can find each whole.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export SOURCE_DATE_EPOCH=1700000000

adjs=(old grey small quiet northern wet bright heavy slow narrow)
nouns=(keeper harbour lamp boat gull rope net tower wind wave stone bread salt tide mast sail)
verbs=(watches mends lights counts carries follows guards paints hears finds)
tails=("before the evening comes" "while the sea is calm" "in the morning light"
  "after the long winter" "near the western wall" "as the old rule says")
day=0
# N sentences as one paragraph; each line starts with `prefix` (a dtx comment takes "% ").
prose() {
  local n=$1 prefix=${2:-}
  for _ in $(seq 1 "$n"); do
    day=$((day + 1))
    local i=$day
    printf '%sThe %s %s %s the %s %s %s on day %d.\n' "$prefix" "${adjs[i % 10]}" \
      "${nouns[i % 16]}" "${verbs[(i / 3) % 10]}" "${adjs[(i * 7) % 10]}" \
      "${nouns[(i * 5) % 16]}" "${tails[i % 6]}" "$i"
  done
  printf '%s\n' "${prefix% }"
}

# The documented source: a few lines of prose before each listing of macro definitions.
{
  cat <<'TEX'
% \iffalse
%<*driver>
\documentclass[twoside]{ltxdoc}
\makeatletter
\renewcommand\MacroFont{\fontencoding\encodingdefault\fontfamily\ttdefault
  \fontseries\mddefault\fontshape\shapedefault\footnotesize}
\makeatother
\pagestyle{myheadings}
\markboth{\footnotesize THE HARBOUR DOCUMENT CLASSES}{}
\begin{document}
\DocInput{harbour.dtx}
\end{document}
%</driver>
% \fi
%
% \section{Introduction}
%
TEX
  prose 4 '% '
  echo '% \section{Implementation}'
  echo '% \markright{\footnotesize\thesection. IMPLEMENTATION}'
  for part in 1 2 3 4 5 6 7; do
    echo "% \\subsection{Part $part}"
    prose 3 '% '
    echo '%    \begin{macrocode}'
    for k in $(seq 1 30); do
      printf '\\def\\hb@part%s@%s#1{\\setlength{\\hb@len@%s}{%s.%spt}\\relax #1}\n' \
        "$part" "$k" "$k" "$part" "$k"
    done
    echo '%    \end{macrocode}'
    prose 2 '% '
    echo '%    \begin{macrocode}'
    for k in $(seq 1 20); do
      printf '\\newcommand*\\hbset%s@%s{\\global\\advance\\hb@count by %s\\relax}\n' \
        "$part" "$k" "$k"
    done
    echo '%    \end{macrocode}'
  done
  echo '% \Finale'
} >harbour.dtx
latex -interaction=batchmode harbour.dtx >/dev/null
dvips -q harbour.dvi -o harbour.ps
ps2pdf harbour.ps "$here/docsource-book.pdf"
if [ "${1:-}" = "pdftex" ]; then
  pdflatex -interaction=batchmode harbour.dtx >/dev/null
  cp harbour.pdf "$here/docsource-book-pdftex.pdf"
fi

# latex, dvips and ps2pdf: NAME.tex into NAME.pdf beside this script.
typeset() {
  latex -interaction=batchmode "$1.tex" >/dev/null
  dvips -q "$1.dvi" -o "$1.ps"
  ps2pdf "$1.ps" "$here/$1.pdf"
}

# Two-column pages; \newpage ends a column.
code() {
  echo '\begin{verbatim}'
  for k in $(seq 1 "$1"); do
    case $((k % 6)) in
      0) echo "int count_$k(struct net *n) {" ;;
      1) echo "    for (k = 0; k < n->size; ++k)" ;;
      2) echo "        total += n->knots[k];" ;;
      3) echo "    if (tide > high) lower();" ;;
      4) echo "    return total * $k;" ;;
      5) echo "}" ;;
    esac
  done
  echo '\end{verbatim}'
}
list() {
  echo '\begin{itemize}'
  for k in $(seq 1 "$1"); do echo "\\item ${adjs[k % 10]} ${nouns[(k * 3) % 16]} $k"; done
  echo '\end{itemize}'
}
day=0
{
  echo '\documentclass[10pt,twocolumn,a4paper]{article}'
  echo '\renewcommand{\labelitemi}{$\bullet$}'
  echo '\begin{document}'
  echo '\section{Counting the knots}'
  prose 1
  code 40
  echo '\newpage'
  prose 24
  echo '\newpage'
  prose 1
  list 19
  echo '\newpage'
  prose 24
  echo '\newpage'
  prose 24
  echo '\newpage'
  prose 2
  code 40
  echo '\end{document}'
} >code-columns.tex
typeset code-columns

day=0
{
  echo '\documentclass[10pt,twocolumn,a4paper]{article}'
  echo '\usepackage{flafter}'
  echo '\begin{document}'
  echo '\section*{Acknowledgements}'
  prose 14
  prose 14
  echo '\begin{figure}[t]\small'
  echo '\textbf{Changes in this release}'
  echo '\begin{itemize}'
  echo '\item The lamp is lit an hour earlier.'
  echo '\item The boats carry a second net.'
  echo '\end{itemize}'
  echo '\end{figure}'
  # \pagebreak ends the column after this line, \linebreak the line after "thank".
  echo 'Many people helped to mend the harbour lamp, and for their work on its glass we thank'
  echo '\pagebreak\linebreak'
  echo '\textsc{Anna Keeper, Boris Lamp, Clara Tower, Dmitri Rope} and \textsc{Emil Stone}'
  echo
  echo '\section*{The lamp}'
  prose 12
  echo '\end{document}'
} >names-column.tex
typeset names-column

{
  echo '\documentclass[10pt,a4paper]{article}'
  echo '\usepackage{multicol}'
  echo '\begin{document}'
  echo '\section*{Changes in version 2.1}'
  echo '\begin{multicols}{2}\begin{itemize}'
  echo '\item The lamp of the old tower is now lit an hour earlier on the first day of every month.'
  echo '\item The boats of the harbour carry a second net when the sea is calm and the wind is low.'
  echo '\item The keeper counts the ropes and the nets of the boats before the evening comes.'
  echo '\item The tower is painted grey after the long winter, as the old rule of the harbour says.'
  echo '\item The gulls are fed near the western wall in the morning light, before the boats go out.'
  echo '\item The stone steps of the tower are mended with new stone from the northern hills.'
  echo '\end{itemize}\end{multicols}'
  echo '\section*{Changes in version 2.0}'
  echo '\begin{multicols}{2}\begin{itemize}'
  echo '\item The mast of the lamp boat is raised before the wind turns to the north in the autumn.'
  echo '\item The sail of the lamp boat is mended near the western wall while the sea is calm.'
  echo '\end{itemize}'
  echo
  echo 'For their work on the glass of the lamp, on the ropes of the harbour and on the sails of'
  echo 'its boats we thank Frank'
  echo '\columnbreak'
  echo
  echo '\noindent\textsc{Fischer, Greta Holm, Hans Stone, Ida Wave, Jakob Mast, Karin Sail,'
  echo 'Lena Tide, Max Rope, Nora Bread} and \textsc{Otto Salt}, who also read these notes.'
  echo '\end{multicols}'
  echo '\end{document}'
} >sections-columns.tex
typeset sections-columns

# The bullet is the Latin face's (Noto Naskh Arabic has none); no Latin name is broken at its
# hyphen.
cat >persian-bullet-code.tex <<'TEX'
\documentclass[11pt,a4paper]{article}
\usepackage{xepersian}
\settextfont{Noto Naskh Arabic}
\setlatintextfont{Latin Modern Roman}
\pagestyle{empty}
\renewcommand{\labelitemi}{\lr{\textbullet}}
\hyphenpenalty=10000 \exhyphenpenalty=10000
\begin{document}
\section{مراجع فارسی}
برای درج شماره مراجع به صورت لاتین در متن نیز از این دستور استفاده نمود. اگر مایل باشید از دیگر
دستورات ارجاع مانند \lr{citealp} استفاده کنید باید آنرا به صورت زیر به کار ببرید:
\begin{latin}
\begin{verbatim}
\LRE{\lr{\citealp{referenceTag}}}
\end{verbatim}
\end{latin}
\begin{itemize}
\item در طبقه نوشتاری \lr{biditufte-book} از سبک \lr{plainnat-fa} و \lr{chicago-fa} و \lr{asa-fa} و
\lr{unsrtnat-fa} و \lr{abbrvnat-fa} و \lr{acm-fa} و \lr{ieeetr-fa} استفاده فرمایید.
\item برای گزارش مشکل به سایت پرسش و پاسخ پارسی لاتک مراجعه فرمایید.
\end{itemize}
\begin{latin}
Suppose that you want Persian or Arabic references in a document written from left to right. The
style plain-fa-inLTR of this package is the right one: insert the following lines in the preamble
of your document and use that style for its bibliography.
\begin{verbatim}
\usepackage{fontspec}
\newfontfamily\Persianfont[Script=Arabic,Scale=1]{XB Zar}
\def\Persiantext#1{\begingroup\beginR\Persianfont#1\endR\endgroup}
\end{verbatim}
\end{latin}
\end{document}
TEX
xelatex -interaction=batchmode persian-bullet-code.tex >/dev/null
cp persian-bullet-code.pdf "$here/"
# The contents entries come from persian-contents.txt: "N TITLE PAGE", where N has one, two or
# three parts (chapter, section, subsection); each chapter starts a page of its own.
{
  echo '\documentclass{report}'
  echo '\usepackage{xepersian}'
  echo '\settextfont{Amiri}'
  echo '\setlatintextfont{DejaVu Serif}'
  echo '\begin{document}'
  echo '\tableofcontents'
  while read -r number rest; do
    title="${rest% *}"
    title="$(sed -E 's/([A-Za-z][A-Za-z-]*)/\\lr{\1}/g' <<<"$title")"
    case "$number" in
      *.*.*) echo "\\subsection{$title}" ;;
      *.*) echo "\\section{$title}" ;;
      *) echo "\\chapter{$title}" ;;
    esac
  done <"$here/persian-contents.txt"
  echo '\end{document}'
} >persian-contents.tex
xelatex -interaction=batchmode persian-contents.tex >/dev/null
xelatex -interaction=batchmode persian-contents.tex >/dev/null
cp persian-contents.pdf "$here/"
