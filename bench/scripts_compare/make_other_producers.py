#!/usr/bin/python3
"""Sets the right-to-left, Khmer and Burmese source texts (and the Latin and Cyrillic controls) as
PDF pages with producers and faces the main corpus does not use.

Usage: make_other_producers.py OUT [--only CODE,...] [--producers chromium,wkhtmltopdf,
                               weasyprint,lo] [-j N] [--nosrc-only]

Writes OUT/src/CODE.txt and OUT/src/CODE.json as make_corpus.py does, and
OUT/pdf/CODE.PRODUCER-FACE-WIDTH[-nogap].pdf:
  chromium     HTML (dir=rtl on right-to-left texts) printed by Chromium's headless print to PDF
  wkhtmltopdf  the same HTML by wkhtmltopdf
  weasyprint   the same HTML by WeasyPrint
  lo-odt       LibreOffice from the flat ODT of make_corpus.py (right-to-left pages)
  lo-docx      the same document saved as DOCX by LibreOffice, then printed from the DOCX
WIDTH is the text's width (4cm ... 11cm, or "page": A4 less 2 cm margins); "nogap": LibreOffice
paragraphs with no space after them. Also OUT/nosrc/PACKAGE--NAME.pdf: the PDFs of the Arabic,
Persian, Urdu and Hebrew documentation Debian's TeX Live ships (texlive-lang-arabic, the Hebrew
packages of texlive-lang-other), documents with no source text. Each face of a text is set at one width, in turn, by each
producer; each text is also set a full page wide in its first face. Faces missing from
fontconfig are left out with a note. Intermediate files stay under OUT/build/.
"""

import dataclasses
import html
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from document import Block  # noqa: E402
from languages import BY_CODE, Lang  # noqa: E402
from make_corpus import (  # noqa: E402
    corpus_arguments, fodt, run_tasks, soffice_convert, write_source)

# Faces per text: Culmus, Ezra SIL, Amiri, Scheherazade, KACST, farsiweb, Khmer OS, Padauk; the
# Noto face last.
FACES = {
    "he": ["David CLM", "Frank Ruehl CLM", "Miriam CLM", "Ezra SIL SR", "Noto Sans Hebrew"],
    "he-mixed": ["Frank Ruehl CLM", "Nachlieli CLM", "Ezra SIL SR", "David CLM",
                 "Noto Sans Hebrew"],
    "yi": ["Ezra SIL", "Simple CLM", "Noto Sans Hebrew"],
    "ar": ["Amiri", "Scheherazade", "KacstBook", "Noto Naskh Arabic"],
    "ar-mixed": ["Scheherazade", "Amiri", "KacstOne", "KacstBook", "Noto Naskh Arabic"],
    "fa": ["Nazli", "Homa", "Amiri", "KacstFarsi", "Noto Naskh Arabic"],
    "fa-mixed": ["Nazli", "Titr", "Scheherazade", "Amiri", "Noto Naskh Arabic"],
    "ur": ["Scheherazade", "Amiri", "Noto Nastaliq Urdu", "Noto Naskh Arabic"],
    "km": ["Khmer OS", "Khmer OS Battambang", "Khmer OS Content", "Noto Sans Khmer"],
    "my": ["Padauk", "Noto Sans Myanmar"],
    "en": ["DejaVu Serif", "Noto Sans"],
    "ru": ["DejaVu Serif", "Noto Sans"],
}
WIDTHS = ["4cm", "6cm", "8cm", "11cm"]
PAGE_WIDTH = 21.0 - 2 * 2.0  # A4 less 2 cm margins
HTML_PRODUCERS = ["chromium", "wkhtmltopdf", "weasyprint"]
PRODUCERS = HTML_PRODUCERS + ["lo"]


def have_face(family: str) -> bool:
    out = subprocess.run(["fc-list", f":family={family}", "family"], capture_output=True,
                         text=True).stdout
    return bool(out.strip())


def slug(face: str) -> str:
    return face.lower().replace("noto ", "noto").replace(" ", "")


def html_doc(lang: Lang, blocks: list[Block], face: str, width: str) -> str:
    def t(s: str) -> str:
        return html.escape(s, quote=False)

    def p(lines: list[str]) -> str:
        return "<p>" + "<br>".join(t(x) for x in lines) + "</p>"

    body = []
    for b in blocks:
        if b.kind in ("h1", "h2"):
            body.append(f"<{b.kind}>{t(b.lines[0])}</{b.kind}>")
        elif b.kind == "p":
            body.append(p(b.lines))
        elif b.kind == "list":
            body.append("<ul>" + "".join(f"<li>{t(x)}</li>" for x in b.lines) + "</ul>")
        elif b.kind == "table":
            body.append("<table>" + "".join(
                "<tr>" + "".join(f"<td>{t(c)}</td>" for c in r) + "</tr>" for r in b.lines) +
                "</table>")
        elif b.kind == "columns":
            body.append('<div class="columns">' + "".join(p(x) for x in b.lines) + "</div>")
    tag = lang.tex.split("-")[0] or lang.code
    direction = "rtl" if lang.rtl else "ltr"
    w = "auto" if width == "page" else width
    return f"""<!DOCTYPE html>
<html lang="{tag}" dir="{direction}"><head><meta charset="utf-8"><title>{lang.name}</title>
<style>
@page {{ size: A4; margin: 2cm; }}
html, body {{ margin: 0; padding: 0; }}
body {{ font-family: '{face}'; font-size: 12pt; line-height: 1.35; width: {w}; }}
h1 {{ font-size: 18pt; margin: 0.3cm 0; }}
h2 {{ font-size: 14pt; margin: 0.3cm 0 0.2cm; }}
p {{ margin: 0 0 0.25cm; }}
.columns {{ column-count: 2; -webkit-column-count: 2; column-gap: 0.8cm;
  -webkit-column-gap: 0.8cm; }}
table {{ border-collapse: collapse; margin: 0.2cm 0; }}
td {{ border: 0.5pt solid #000; padding: 0.1cm; }}
</style></head><body>
{chr(10).join(body)}
</body></html>
"""


def print_html(producer: str, src: Path, out: Path, build: Path) -> None:
    if producer == "chromium":
        profile = tempfile.mkdtemp(prefix="chromium-", dir=build)
        try:
            subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu",
                            "--no-first-run", "--disable-background-networking",
                            "--disable-component-update", "--disable-sync",
                            f"--user-data-dir={profile}", "--no-pdf-header-footer",
                            "--print-to-pdf-no-header", f"--print-to-pdf={out}",
                            src.as_uri()], check=True, capture_output=True, timeout=300)
        finally:
            shutil.rmtree(profile, ignore_errors=True)
    elif producer == "wkhtmltopdf":
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run(["wkhtmltopdf", "-q", "--page-size", "A4", "-T", "20mm", "-B", "20mm",
                        "-L", "20mm", "-R", "20mm", "--disable-smart-shrinking",
                        "--enable-local-file-access", str(src), str(out)],
                       check=True, capture_output=True, timeout=300, env=env)
    elif producer == "weasyprint":
        subprocess.run(["weasyprint", "-q", str(src), str(out)], check=True,
                       capture_output=True, timeout=300)
    if not out.exists():
        raise RuntimeError(f"{producer}: no PDF for {src.name}")


def plan(codes: list[str], producers: list[str]) -> list[tuple]:
    """(code, producer, face, width, gap) for every PDF to make."""
    out = []
    for d, code in enumerate(codes):
        faces = [f for f in FACES[code] if have_face(f)]
        for f in FACES[code]:
            if f not in faces:
                print(f"no face {f!r}: {code} is not set in it", file=sys.stderr)
        for k, producer in enumerate(p for p in HTML_PRODUCERS if p in producers):
            for i, face in enumerate(faces):
                out.append((code, producer, face, WIDTHS[(d + k + i) % len(WIDTHS)], True))
            out.append((code, producer, faces[0], "page", True))
        if "lo" in producers:
            # DOCX and ODT, with and without space after paragraphs, faces and widths in turn.
            for n, (kind, gap) in enumerate([("odt", True), ("docx", True), ("odt", False),
                                             ("docx", False)]):
                face = faces[(d + n) % len(faces)]
                width = (WIDTHS + ["page"])[(d + 2 * n) % (len(WIDTHS) + 1)]
                out.append((code, f"lo-{kind}", face, width, gap))
    return out


def pdf_name(code: str, producer: str, face: str, width: str, gap: bool) -> str:
    return f"{code}.{producer}-{slug(face)}-{width}{'' if gap else '-nogap'}.pdf"


def run_lo(jobs: list[tuple], docs: dict, build: Path, pdf: Path) -> None:
    work = build / "lo-other"
    work.mkdir(parents=True, exist_ok=True)
    odt, docx = [], []
    for code, producer, face, width, gap in jobs:
        lang, blocks = docs[code]
        stem = pdf_name(code, producer, face, width, gap)[:-4]
        margins = ("2.2cm", "2.2cm")
        if width != "page":  # the text at the side its lines start from
            near, far = "2.2cm", f"{21.0 - 2.2 - float(width[:-2]):.2f}cm"
            margins = (far, near) if lang.rtl else (near, far)
        f = work / f"{stem}.fodt"
        f.write_text(fodt(dataclasses.replace(lang, face=face), blocks,
                          para_gap="0.25cm" if gap else "0cm", margins=margins),
                     encoding="utf-8")
        (docx if producer == "lo-docx" else odt).append(f)
    if docx:
        soffice_convert([str(f) for f in docx], "docx:MS Word 2007 XML", work, build)
    made = [str(f) for f in odt] + [str(f.with_suffix(".docx")) for f in docx]
    soffice_convert([m for m in made if os.path.exists(m)], "pdf:writer_pdf_Export", work, build)
    for f in odt + docx:
        out = f.with_suffix(".pdf")
        if out.exists():
            shutil.move(out, pdf / out.name)
        else:
            print(f"LibreOffice: no PDF for {f.name}", file=sys.stderr)


# Debian packages whose documentation is read as documents with no source text, and which of
# their documentation folders (None: all).
DOC_PACKAGES = {"texlive-lang-arabic": None,
                "texlive-lang-other": ("babel-hebrew", "cjhebrew", "hebrew-fonts")}


def copy_texlive_docs(nosrc: Path) -> None:
    for package, folders in DOC_PACKAGES.items():
        r = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"{package} is not installed: its documentation is left out", file=sys.stderr)
            continue
        for line in r.stdout.splitlines():
            f = Path(line)
            if not (line.startswith("/usr/share/doc/texlive-doc/") and f.suffix == ".pdf"):
                continue
            folder = f.parent.name if f.parent.name != "samples" else f.parent.parent.name
            if folders is not None and folder not in folders:
                continue
            name = f.stem if f.stem == folder else f"{folder}--{f.stem}"
            if not (nosrc / f"{name}.pdf").exists():
                shutil.copy(f, nosrc / f"{name}.pdf")


def main() -> int:
    ap = corpus_arguments(PRODUCERS, 3)
    ap.add_argument("--nosrc-only", action="store_true", help="copy the TeX Live documents only")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    codes = [c for c in FACES if not only or c in only]
    producers = [p for p in args.producers.split(",") if p]

    out = args.out.resolve()
    build, pdf, src = out / "build", out / "pdf", out / "src"
    for d in (build, pdf, src, build / "html", out / "nosrc"):
        d.mkdir(parents=True, exist_ok=True)
    copy_texlive_docs(out / "nosrc")
    if args.nosrc_only:
        return 0
    docs = {}
    for code in codes:
        docs[code] = (BY_CODE[code], write_source(code, src))

    jobs = plan(codes, producers)
    tasks = []
    for code, producer, face, width, gap in jobs:
        if producer not in HTML_PRODUCERS:
            continue
        lang, blocks = docs[code]
        name = pdf_name(code, producer, face, width, gap)
        page = build / "html" / f"{code}-{slug(face)}-{width}.html"
        page.write_text(html_doc(lang, blocks, face, width), encoding="utf-8")
        tasks.append(lambda producer=producer, page=page, name=name:
                     print_html(producer, page, pdf / name, build))
    lo_jobs = [j for j in jobs if j[1].startswith("lo-")]
    if lo_jobs:
        tasks.append(lambda: run_lo(lo_jobs, docs, build, pdf))
    return run_tasks(tasks, args.j, pdf)


if __name__ == "__main__":
    sys.exit(main())
