#!/usr/bin/python3
"""Sets every source text under texts/ as PDF pages with five producers.

Usage: make_corpus.py OUT [--only CODE,...] [--producers lo,cairo,gs,xelatex,lualatex] [-j N]
                        [--sources-only]

Writes OUT/src/CODE.txt (the words a listener should hear, in reading order, one entry a line),
OUT/src/CODE.json (the same entries with their kind: h1, h2, p, item, row) and
OUT/pdf/CODE.PRODUCER.pdf:
  lo        LibreOffice Writer from a flat ODT (right-to-left paragraphs, pages and tables where the
            script is), the script's Noto face in the slot LibreOffice sets it with
  cairo     Pango and cairo's PDF surface, A4 pages, wrapped at the text width; right-to-left
            documents with a right-to-left base direction; cairo-FACE: the same in another face
  gs        the same pages through cairo's PostScript surface, made PDF by Ghostscript (ps2pdf)
            (paps draws glyphs as outlines, with no text left to read, so it is not used)
  xelatex   XeLaTeX with babel, the script's Noto face by file (bidi=default for right-to-left)
  lualatex  LuaLaTeX with babel, HarfBuzz and bidi=basic
Intermediate files stay under OUT/build/.
"""

import argparse
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from document import Block, entries, plain_text, read_blocks  # noqa: E402
from languages import LANGS, Lang, font_file  # noqa: E402

PRODUCERS = ["lo", "cairo", "gs", "xelatex", "lualatex"]
LATIN_FACE = "Noto Sans"

# ---------------------------------------------------------------------------------------------
# LibreOffice


def _lo_text(s: str) -> str:
    return html.escape(s, quote=False)


def _lo_paragraph(lines: list[str], style: str) -> str:
    body = "<text:line-break/>".join(_lo_text(x) for x in lines)
    return f'<text:p text:style-name="{style}">{body}</text:p>'


def fodt(lang: Lang, blocks: list[Block], para_gap: str = "0.25cm",
         margins: tuple[str, str] = ("2.2cm", "2.2cm")) -> str:
    """A flat ODT of the text; para_gap is the space after each body paragraph, margins the
    page's left and right margins (they set the text's width)."""
    face = lang.face
    western = LATIN_FACE if (lang.rtl or lang.cjk) else face
    asian = face if lang.cjk else "Noto Sans CJK SC"
    complex_face = face if lang.complex else "Noto Sans"
    tag = lang.tex.split("-")[0] or lang.code
    mode = "rl-tb" if lang.rtl else "lr-tb"
    fonts = "".join(f'<style:font-face style:name="{f}" svg:font-family="&apos;{f}&apos;"/>'
                    for f in sorted({western, asian, complex_face}))

    def text_props(size: str, bold: bool = False) -> str:
        weight = ' fo:font-weight="bold" style:font-weight-asian="bold" ' \
                 'style:font-weight-complex="bold"' if bold else ""
        return (f'<style:text-properties style:font-name="{western}" fo:font-size="{size}" '
                f'style:font-name-asian="{asian}" style:font-size-asian="{size}" '
                f'style:font-name-complex="{complex_face}" style:font-size-complex="{size}" '
                f'fo:language="{tag}" fo:country="none" style:language-asian="{tag}" '
                f'style:country-asian="none" style:language-complex="{tag}" '
                f'style:country-complex="none"{weight}/>')

    para = f'<style:paragraph-properties style:writing-mode="{mode}" fo:text-align="start"'
    body = []
    n_table = 0
    for b in blocks:
        if b.kind in ("h1", "h2"):
            level = b.kind[1]
            body.append(f'<text:h text:style-name="Heading_20_{level}" '
                        f'text:outline-level="{level}">{_lo_text(b.lines[0])}</text:h>')
        elif b.kind == "p":
            body.append(_lo_paragraph(b.lines, "Text_20_body"))
        elif b.kind == "list":
            items = "".join(f"<text:list-item>{_lo_paragraph([x], 'List_20_item')}"
                            "</text:list-item>" for x in b.lines)
            body.append(f'<text:list text:style-name="L1">{items}</text:list>')
        elif b.kind == "table":
            n_table += 1
            cols = max(len(r) for r in b.lines)
            rows = "".join(
                "<table:table-row>" + "".join(
                    f'<table:table-cell table:style-name="Cell" office:value-type="string">'
                    f'{_lo_paragraph([c], "Table_20_Contents")}</table:table-cell>'
                    for c in r) + "</table:table-row>" for r in b.lines)
            body.append(f'<table:table table:name="Table{n_table}" table:style-name="Tbl">'
                        f'<table:table-column table:number-columns-repeated="{cols}"/>'
                        f"{rows}</table:table>")
        elif b.kind == "columns":
            paras = "".join(_lo_paragraph(p, "Text_20_body") for p in b.lines)
            body.append(f'<text:section text:style-name="Sect1" text:name="Columns">{paras}'
                        "</text:section>")
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>{fonts}</office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph">{para}/>{text_props("12pt")}</style:default-style>
<style:style style:name="Standard" style:family="paragraph" style:class="text"/>
<style:style style:name="Text_20_body" style:display-name="Text body" style:family="paragraph"
 style:parent-style-name="Standard">{para} fo:margin-bottom="{para_gap}" fo:line-height="125%"/>
</style:style>
<style:style style:name="List_20_item" style:display-name="List item" style:family="paragraph"
 style:parent-style-name="Standard">{para} fo:margin-bottom="0.1cm"/></style:style>
<style:style style:name="Table_20_Contents" style:display-name="Table Contents"
 style:family="paragraph" style:parent-style-name="Standard">{para}/></style:style>
<style:style style:name="Heading_20_1" style:display-name="Heading 1" style:family="paragraph"
 style:parent-style-name="Standard" style:default-outline-level="1">{para}
 fo:margin-top="0.4cm" fo:margin-bottom="0.3cm" fo:keep-with-next="always"/>
{text_props("18pt", True)}</style:style>
<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph"
 style:parent-style-name="Standard" style:default-outline-level="2">{para}
 fo:margin-top="0.35cm" fo:margin-bottom="0.2cm" fo:keep-with-next="always"/>
{text_props("14pt", True)}</style:style>
<text:list-style style:name="L1"><text:list-level-style-bullet text:level="1"
 text:bullet-char="•"><style:list-level-properties
 text:list-level-position-and-space-mode="label-alignment"><style:list-level-label-alignment
 text:label-followed-by="listtab" text:list-tab-stop-position="1cm" fo:text-indent="-0.5cm"
 fo:margin-left="1cm"/></style:list-level-properties></text:list-level-style-bullet>
</text:list-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="Sect1" style:family="section"><style:section-properties
 style:writing-mode="{mode}"><style:columns fo:column-count="2" fo:column-gap="0.8cm"/>
</style:section-properties></style:style>
<style:style style:name="Tbl" style:family="table"><style:table-properties
 style:width="12cm" table:align="{'right' if lang.rtl else 'left'}" style:writing-mode="{mode}"/>
</style:style>
<style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties
 fo:padding="0.1cm" fo:border="0.5pt solid #000000"/></style:style>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm"
 fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="{margins[0]}"
 fo:margin-right="{margins[1]}" style:writing-mode="{mode}"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>
</office:master-styles>
<office:body><office:text>
{chr(10).join(body)}
</office:text></office:body></office:document>
"""


def soffice_convert(files: list[str], target: str, outdir: Path, build: Path) -> None:
    """Converts files with LibreOffice (target as --convert-to takes it) into outdir."""
    # A profile of our own: a user's running LibreOffice keeps its own profile locked.
    profile = Path(tempfile.mkdtemp(prefix="lo-profile-", dir=build))
    try:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                        "--norestore", "--convert-to", target, "--outdir", str(outdir)] + files,
                       check=True, capture_output=True, timeout=1800)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def run_lo(jobs: list[tuple[Lang, list[Block]]], build: Path, pdf: Path) -> None:
    src = build / "lo"
    src.mkdir(parents=True, exist_ok=True)
    files = []
    for lang, blocks in jobs:
        f = src / f"{lang.code}.lo.fodt"
        f.write_text(fodt(lang, blocks), encoding="utf-8")
        files.append(str(f))
    soffice_convert(files, "pdf:writer_pdf_Export", src, build)
    for lang, _ in jobs:
        made = src / f"{lang.code}.lo.pdf"
        if made.exists():
            shutil.move(made, pdf / made.name)
        else:
            print(f"lo: no PDF for {lang.code}", file=sys.stderr)


# ---------------------------------------------------------------------------------------------
# cairo and Pango (and the same drawing as PostScript for Ghostscript)

PAGE_W, PAGE_H, MARGIN = 595.0, 842.0, 62.0


def draw_cairo(lang: Lang, blocks: list[Block], face: str, out: Path, postscript: bool) -> None:
    import gi

    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    import cairo
    from gi.repository import Pango, PangoCairo

    surface = (cairo.PSSurface if postscript else cairo.PDFSurface)(str(out), PAGE_W, PAGE_H)
    cr = cairo.Context(surface)
    width = PAGE_W - 2 * MARGIN
    y = MARGIN

    def layout(text: str, size: float, bold: bool, w: float) -> "Pango.Layout":
        ctx = PangoCairo.create_context(cr)
        if lang.rtl:
            # The document's direction, not each paragraph's first strong letter.
            ctx.set_base_dir(Pango.Direction.RTL)
        lay = Pango.Layout.new(ctx)
        if lang.rtl:
            lay.set_auto_dir(False)
            lay.set_alignment(Pango.Alignment.RIGHT)
        desc = Pango.FontDescription.from_string(f"{face} {'Bold ' if bold else ''}{size}")
        lay.set_font_description(desc)
        lay.set_width(int(w * Pango.SCALE))
        lay.set_wrap(Pango.WrapMode.WORD_CHAR)
        lay.set_spacing(int(size * 0.25 * Pango.SCALE))
        lay.set_text(text, -1)
        return lay

    def lines_of(lay) -> list:
        """Each line with its logical extents and baseline, relative to the layout."""
        it = lay.get_iter()
        out = []
        while True:
            _, logical = it.get_line_extents()
            out.append((it.get_line_readonly(), logical, it.get_baseline()))
            if not it.next_line():
                break
        return out

    def new_page() -> None:
        nonlocal y
        cr.show_page()
        y = MARGIN

    def flow(lay, x: float, gap_after: float) -> None:
        nonlocal y
        for line, logical, baseline in lines_of(lay):
            h = logical.height / Pango.SCALE
            if y + h > PAGE_H - MARGIN:
                new_page()
            top = logical.y / Pango.SCALE
            cr.move_to(x + logical.x / Pango.SCALE, y + baseline / Pango.SCALE - top)
            PangoCairo.show_layout_line(cr, line)
            y += h
        y += gap_after

    for b in blocks:
        if b.kind in ("h1", "h2"):
            size = 18 if b.kind == "h1" else 14
            if y > PAGE_H - MARGIN - 4 * size:
                new_page()
            y += size * 0.5
            flow(layout(b.lines[0], size, True, width), MARGIN, size * 0.4)
        elif b.kind == "p":
            flow(layout("\u2028".join(b.lines), 12, False, width), MARGIN, 8)
        elif b.kind == "list":
            for item in b.lines:
                flow(layout("• " + item, 12, False, width - 24),
                     MARGIN if lang.rtl else MARGIN + 24, 3)
            y += 6
        elif b.kind == "table":
            cols = max(len(r) for r in b.lines)
            cell_w = min(width, 420) / cols
            left = PAGE_W - MARGIN - cell_w * cols if lang.rtl else MARGIN
            for row in b.lines:
                lays = [layout(c, 12, False, cell_w - 12) for c in row]
                h = max(lay.get_pixel_extents()[1].height for lay in lays) + 8
                if y + h > PAGE_H - MARGIN:
                    new_page()
                for i, lay in enumerate(lays):
                    col = cols - 1 - i if lang.rtl else i
                    x = left + col * cell_w
                    cr.rectangle(x, y, cell_w, h)
                    cr.set_line_width(0.5)
                    cr.stroke()
                    cr.move_to(x + 6, y + 4)
                    PangoCairo.show_layout(cr, lay)
                y += h
            y += 10
        elif b.kind == "columns":
            gap = 22.0
            col_w = (width - gap) / 2
            lines = []
            for p in b.lines:
                lay = layout("\u2028".join(p), 12, False, col_w)
                lines.extend(lines_of(lay))
                lines.append(None)  # the space between paragraphs
            heights = [8 * Pango.SCALE if ln is None else ln[1].height for ln in lines]
            total = sum(heights)
            if y + total / 2 / Pango.SCALE > PAGE_H - MARGIN:
                new_page()
            # Balanced: the first column takes lines up to half the height.
            split, acc = len(lines), 0
            for i, hgt in enumerate(heights):
                if acc + hgt / 2 > total / 2:
                    split = i
                    break
                acc += hgt
            first_x = MARGIN + col_w + gap if lang.rtl else MARGIN
            second_x = MARGIN if lang.rtl else MARGIN + col_w + gap
            top = y
            bottom = y
            for part, x in ((lines[:split], first_x), (lines[split:], second_x)):
                y = top
                for ln in part:
                    if ln is None:
                        y += 8
                        continue
                    line, logical, baseline = ln
                    cr.move_to(x + logical.x / Pango.SCALE,
                               y + (baseline - logical.y) / Pango.SCALE)
                    PangoCairo.show_layout_line(cr, line)
                    y += logical.height / Pango.SCALE
                bottom = max(bottom, y)
            y = bottom + 8
    cr.show_page()
    surface.finish()


def run_cairo(lang: Lang, blocks: list[Block], build: Path, pdf: Path, producer: str) -> None:
    if producer == "gs":
        ps = build / "gs" / f"{lang.code}.ps"
        ps.parent.mkdir(parents=True, exist_ok=True)
        draw_cairo(lang, blocks, lang.face, ps, postscript=True)
        subprocess.run(["ps2pdf", "-sPAPERSIZE=a4", str(ps), str(pdf / f"{lang.code}.gs.pdf")],
                       check=True, capture_output=True, timeout=600)
        return
    draw_cairo(lang, blocks, lang.face, pdf / f"{lang.code}.cairo.pdf", postscript=False)
    for face in lang.extra_faces:
        tag = face.lower().replace("noto ", "").replace(" ", "-")
        draw_cairo(lang, blocks, face, pdf / f"{lang.code}.cairo-{tag}.pdf", postscript=False)


# ---------------------------------------------------------------------------------------------
# XeLaTeX and LuaLaTeX

_TEX_SPECIAL = {c: "\\" + c for c in "#$%&_{}"}
_TEX_SPECIAL.update({"~": r"\textasciitilde{}", "^": r"\textasciicircum{}",
                     "\\": r"\textbackslash{}"})
# Latin words and numbers in a right-to-left text: set left to right in a Latin face.
_LATIN_RUN = re.compile(r"[A-Za-z0-9][A-Za-z0-9.,:/_+-]*[A-Za-z0-9]|[A-Za-z0-9]")


def _tex_text(s: str, rtl: bool) -> str:
    def esc(t: str) -> str:
        return "".join(_TEX_SPECIAL.get(c, c) for c in t)

    if not rtl:
        return esc(s)
    def rtl_esc(t: str) -> str:
        # Noto's Hebrew faces hold no ASCII stops or commas: those come from the Latin face.
        return "".join("{\\latinfont " + esc(c) + "}" if c.isascii() and not c.isalnum()
                       and not c.isspace() else esc(c) for c in t)

    out, pos = [], 0
    for m in _LATIN_RUN.finditer(s):
        out.append(rtl_esc(s[pos:m.start()]))
        out.append(r"\foreignlanguage{english}{" + esc(m.group()) + "}")
        pos = m.end()
    out.append(rtl_esc(s[pos:]))
    return "".join(out)


def _fontspec(family: str, engine: str) -> str:
    path, index = font_file(family)
    bold, bold_index = font_file(family, bold=True)
    opts = [f"Path={os.path.dirname(path)}/"]
    if index:
        opts.append(f"FontIndex={index}")
    if bold:
        opts.append(f"BoldFont={os.path.basename(bold)}")
        if bold_index:
            opts.append(f"BoldFeatures={{FontIndex={bold_index}}}")
    else:
        opts.append("BoldFont={*}")
    if engine == "lualatex":
        opts.append("Renderer=HarfBuzz")
    return f"[{', '.join(opts)}]{{{os.path.basename(path)}}}"


def _babel_name(tag: str) -> str:
    """babel's own name of a locale: some locales (Tibetan) fail under another name."""
    ini = subprocess.run(["kpsewhich", f"babel-{tag}.ini"], capture_output=True,
                         text=True).stdout.strip()
    if ini:
        for line in Path(ini).read_text(encoding="utf-8").splitlines():
            if line.startswith("name.babel"):
                return line.split("=", 1)[1].split()[0]
    return "mainlang"


def tex_source(lang: Lang, blocks: list[Block], engine: str) -> str:
    rtl = lang.rtl
    bidi = ("bidi=basic" if engine == "lualatex" else "bidi=default") if rtl else ""
    layout = ", layout=columns" if rtl else ""
    babel_opts = ", ".join(x for x in ("english", bidi) if x) + layout
    body = []
    for b in blocks:
        if b.kind == "h1":
            body.append(r"\section*{" + _tex_text(b.lines[0], rtl) + "}")
        elif b.kind == "h2":
            body.append(r"\subsection*{" + _tex_text(b.lines[0], rtl) + "}")
        elif b.kind == "p":
            body.append("\\\\\n".join(_tex_text(x, rtl) for x in b.lines) + "\n")
        elif b.kind == "list":
            body.append("\\begin{itemize}\n" +
                        "".join(r"\item " + _tex_text(x, rtl) + "\n" for x in b.lines) +
                        "\\end{itemize}")
        elif b.kind == "table":
            cols = max(len(r) for r in b.lines)
            rows = "".join(" & ".join(_tex_text(c, rtl) for c in r) + " \\\\ \\hline\n"
                           for r in b.lines)
            body.append("\\begin{tabular}{|" + "l|" * cols + "}\\hline\n" + rows +
                        "\\end{tabular}\n")
        elif b.kind == "columns":
            body.append("\\begin{multicols}{2}\n" +
                        "\n\n".join("\\\\\n".join(_tex_text(x, rtl) for x in p)
                                    for p in b.lines) + "\n\\end{multicols}")
    main_name = _babel_name(lang.tex)
    return f"""\\documentclass[12pt]{{article}}
\\usepackage[a4paper,margin=2.2cm]{{geometry}}
\\usepackage{{multicol}}
\\usepackage[{babel_opts}]{{babel}}
\\babelprovide[import={lang.tex}, main]{{{main_name}}}
\\babelfont{{rm}}{_fontspec(lang.face, engine)}
\\babelfont[english]{{rm}}{_fontspec(LATIN_FACE, engine)}
\\newfontfamily\\latinfont{_fontspec(LATIN_FACE, engine)}
\\pagestyle{{empty}}
\\begin{{document}}
{chr(10).join(chr(10) + x for x in body)}
\\end{{document}}
"""


def run_tex(lang: Lang, blocks: list[Block], build: Path, pdf: Path, engine: str) -> None:
    work = build / engine / lang.code
    work.mkdir(parents=True, exist_ok=True)
    (work / "doc.tex").write_text(tex_source(lang, blocks, engine), encoding="utf-8")
    env = dict(os.environ, TEXMFVAR=str(build / "texmf-var"))
    r = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error", "doc.tex"],
                       cwd=work, capture_output=True, text=True, timeout=900, env=env)
    made = work / "doc.pdf"
    if r.returncode != 0 or not made.exists():
        print(f"{engine}: {lang.code} failed, see {work}/doc.log", file=sys.stderr)
        return
    shutil.copy(made, pdf / f"{lang.code}.{engine}.pdf")


# ---------------------------------------------------------------------------------------------


def run_tasks(tasks, jobs: int, pdf: Path) -> int:
    """Runs the producers' tasks side by side; answers 1 if any failed."""
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for f in [pool.submit(t) for t in tasks]:
            try:
                f.result()
            except Exception as e:  # one producer's failure leaves the others' pages
                failed += 1
                print(f"failed: {e}", file=sys.stderr)
    print(f"{len(list(pdf.glob('*.pdf')))} PDFs in {pdf}")
    return 1 if failed else 0


def corpus_arguments(producers: list[str], jobs: int) -> argparse.ArgumentParser:
    """The options both corpus makers take: OUT, --only CODES, --producers, -j."""
    ap = argparse.ArgumentParser()
    ap.add_argument("out", type=Path)
    ap.add_argument("--only", default="", help="comma-separated text codes")
    ap.add_argument("--producers", default=",".join(producers))
    ap.add_argument("-j", type=int, default=jobs)
    return ap


def write_source(code: str, src: Path) -> list[Block]:
    """Reads texts/CODE.txt and writes the words to hear (src/CODE.txt) and its entries."""
    blocks = read_blocks((HERE / "texts" / f"{code}.txt").read_text(encoding="utf-8"))
    (src / f"{code}.txt").write_text(plain_text(blocks), encoding="utf-8")
    (src / f"{code}.json").write_text(
        json.dumps(entries(blocks), ensure_ascii=False, indent=0), encoding="utf-8")
    return blocks


def main() -> int:
    ap = corpus_arguments(PRODUCERS, 2)
    ap.add_argument("--sources-only", action="store_true", help="write OUT/src only")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    producers = [p for p in args.producers.split(",") if p]
    langs = [lang for lang in LANGS if not only or lang.code in only]

    out = args.out.resolve()
    build, pdf, src = out / "build", out / "pdf", out / "src"
    for d in (build, pdf, src):
        d.mkdir(parents=True, exist_ok=True)

    docs = [(lang, write_source(lang.code, src)) for lang in langs]

    if args.sources_only:
        return 0
    tasks = []
    if "lo" in producers:
        tasks.append(lambda: run_lo(docs, build, pdf))
    for lang, blocks in docs:
        for p in producers:
            if p in ("cairo", "gs"):
                tasks.append(lambda lang=lang, blocks=blocks, p=p:
                             run_cairo(lang, blocks, build, pdf, p))
            elif p in ("xelatex", "lualatex") and lang.tex:
                tasks.append(lambda lang=lang, blocks=blocks, p=p:
                             run_tex(lang, blocks, build, pdf, p))
    return run_tasks(tasks, args.j, pdf)


if __name__ == "__main__":
    sys.exit(main())
