#!/usr/bin/python3
"""Scores what a build of the program hears from every PDF of the corpus, beside pdftotext.

Usage: score.py --zelt BUILD/bin/zelt-invoke [--corpus DIR] [--name NAME] [-j 2]
                [--only CODE,...] [--baseline DIR/NAME.json] [--no-references]

For each OUT/pdf/CODE.PRODUCER.pdf the heard text is:
  zelt            `zelt-invoke import_doc` into a fresh data folder, then `get_doc`: the chunks'
                  texts in order, chunks marked skip left out
  pdftotext       `pdftotext -enc UTF-8` (reading order as poppler builds it)
  pdftotext-raw   `pdftotext -raw` (the content stream's order)
The score is the share of the source's words heard whole and in order: the longest common
subsequence of the source's words (OUT/src/CODE.txt) and the heard words, over the source's
words. Words are NFC; ICU's word boundaries for scripts written without spaces, white space
elsewhere; punctuation stripped at word ends.

Writes CORPUS/NAME.md (tables per script and producer and per script overall), CORPUS/NAME.json
(every file's counts, for --baseline) and CORPUS/heard/NAME/ (each file's heard text, one chunk a
line) and CORPUS/heard/pdftotext*/ once. With --baseline, the tables give the baseline's share
beside this one's.
"""

import argparse
import difflib
import json
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from document import words  # noqa: E402
from languages import BY_CODE, LANGS  # noqa: E402

PRODUCER_ORDER = ["lo", "cairo", "gs", "xelatex", "lualatex"]


def lcs_length(a: list[str], b: list[str]) -> int:
    """Longest common subsequence, bit-parallel over a (Hyyrö): fast for a few thousand words."""
    if not a or not b:
        return 0
    masks: dict[str, int] = {}
    for i, w in enumerate(a):
        masks[w] = masks.get(w, 0) | (1 << i)
    full = (1 << len(a)) - 1
    v = full
    for w in b:
        m = masks.get(w)
        if m is None:
            continue
        u = v & m
        v = ((v + u) | (v & ~m)) & full
    return len(a) - bin(v).count("1")


def heard_zelt(zelt: str, pdf: Path) -> tuple[str, str]:
    """(text, error) as the program hears it."""
    data = tempfile.mkdtemp(prefix="score-")
    try:
        args = json.dumps({"path": str(pdf), "categoryId": None, "upload": False})
        r = subprocess.run([zelt, "--data-dir", data, "import_doc", args], capture_output=True,
                           text=True, timeout=300)
        if r.returncode != 0:
            return "", f"import_doc: {(r.stderr or r.stdout).strip()[:200]}"
        doc_id = json.loads(r.stdout)["id"]
        r = subprocess.run([zelt, "--data-dir", data, "get_doc", json.dumps({"docId": doc_id})],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            return "", f"get_doc: {(r.stderr or r.stdout).strip()[:200]}"
        chunks = json.loads(r.stdout)["chunks"]
        return "\n".join(c["text"] for c in chunks if not c.get("skip")), ""
    except (subprocess.TimeoutExpired, json.JSONDecodeError, KeyError) as e:
        return "", f"{type(e).__name__}: {e}"
    finally:
        shutil.rmtree(data, ignore_errors=True)


def heard_pdftotext(pdf: Path, raw: bool) -> tuple[str, str]:
    cmd = ["pdftotext", "-enc", "UTF-8"] + (["-raw"] if raw else []) + [str(pdf), "-"]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    return r.stdout, "" if r.returncode == 0 else r.stderr.strip()[:200]


def split_name(pdf: Path) -> tuple[str, str]:
    code, _, producer = pdf.name[:-len(".pdf")].partition(".")
    return code, producer


def pct(hit: int, total: int) -> str:
    return f"{100.0 * hit / total:.1f}" if total else "–"


def producer_key(p: str) -> tuple:
    base = p.split("-")[0]
    return (PRODUCER_ORDER.index(base) if base in PRODUCER_ORDER else 99, p)


def tables(results: dict, baseline: dict | None, tools: list[str]) -> str:
    """results[tool][pdf name] = {"code", "producer", "words", "hit", ...}"""
    out = []
    main = tools[0]
    producers = sorted({r["producer"] for r in results[main].values()}, key=producer_key)
    codes = [lang.code for lang in LANGS
             if any(r["code"] == lang.code for r in results[main].values())]

    def cell(tool_results: dict, code: str, producer: str | None) -> tuple[int, int]:
        hit = total = 0
        for r in tool_results.values():
            if r["code"] == code and (producer is None or r["producer"] == producer):
                hit += r["hit"]
                total += r["words"]
        return hit, total

    def shown(hit_total, base_hit_total=None) -> str:
        hit, total = hit_total
        if not total:
            return "–"
        if base_hit_total is None or not base_hit_total[1]:
            return pct(hit, total)
        return f"{pct(*base_hit_total)} → {pct(hit, total)}"

    header = ["Script", "words"]
    if baseline:
        header.append(f"{main} before → now")
    else:
        header.append(main)
    header += [t for t in tools[1:]]
    out.append("### Per script, all producers\n")
    out.append("| " + " | ".join(header) + " |")
    out.append("|" + "---|" * len(header))
    for code in codes:
        hit_total = cell(results[main], code, None)
        row = [BY_CODE[code].name, str(hit_total[1])]
        row.append(shown(hit_total, cell(baseline, code, None) if baseline else None))
        row += [shown(cell(results[t], code, None)) for t in tools[1:]]
        out.append("| " + " | ".join(row) + " |")
    out.append("")
    for tool in tools:
        title = f"### {tool}: per script and producer"
        if tool == main and baseline:
            title += " (before → now)"
        out.append(title + "\n")
        out.append("| Script | " + " | ".join(producers) + " |")
        out.append("|---|" + "---|" * len(producers))
        for code in codes:
            row = [BY_CODE[code].name]
            for p in producers:
                base = cell(baseline, code, p) if (baseline and tool == main) else None
                row.append(shown(cell(results[tool], code, p), base))
            out.append("| " + " | ".join(row) + " |")
        out.append("")
    return "\n".join(out)


def examples(source: list[str], heard: list[str], limit: int = 6) -> list[tuple[str, str]]:
    """Stretches of the source heard otherwise (or not at all), with the heard text."""
    sm = difflib.SequenceMatcher(a=source, b=heard, autojunk=False)
    out = []
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal" or (op == "insert"):
            continue
        out.append((" ".join(source[max(0, i1 - 1):i2 + 1]), " ".join(heard[max(0, j1 - 1):j2 + 1])))
        if len(out) >= limit:
            break
    return out


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--zelt", required=True, help="the zelt-invoke binary of the build to score")
    ap.add_argument("--corpus", type=Path, required=True)
    ap.add_argument("--name", default="scores", help="name of the result files")
    ap.add_argument("-j", type=int, default=2)
    ap.add_argument("--only", default="", help="document codes (he,ar-mixed,...)")
    ap.add_argument("--baseline", type=Path, help="an earlier run's NAME.json to compare with")
    ap.add_argument("--no-references", action="store_true", help="skip pdftotext")
    args = ap.parse_args()

    corpus = args.corpus.resolve()
    only = set(filter(None, args.only.split(",")))
    pdfs = sorted(p for p in (corpus / "pdf").glob("*.pdf")
                  if split_name(p)[0] in BY_CODE and (not only or split_name(p)[0] in only))
    if not pdfs:
        print(f"no PDFs under {corpus}/pdf", file=sys.stderr)
        return 1
    zelt = str(Path(args.zelt).resolve())
    tools = ["zelt"] + ([] if args.no_references else ["pdftotext", "pdftotext-raw"])
    heard_dirs = {"zelt": corpus / "heard" / args.name,
                  "pdftotext": corpus / "heard" / "pdftotext",
                  "pdftotext-raw": corpus / "heard" / "pdftotext-raw"}
    for d in heard_dirs.values():
        d.mkdir(parents=True, exist_ok=True)

    def hear(tool: str, pdf: Path) -> tuple[str, str, float]:
        start = time.monotonic()
        if tool == "zelt":
            text, err = heard_zelt(zelt, pdf)
        else:
            text, err = heard_pdftotext(pdf, raw=tool == "pdftotext-raw")
        return text, err, time.monotonic() - start

    jobs = [(t, p) for p in pdfs for t in tools]
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=args.j) as pool:
        answers = list(pool.map(lambda job: hear(*job), jobs))

    source_words: dict[str, list[str]] = {}
    results: dict[str, dict] = {t: {} for t in tools}
    errors = []
    for (tool, pdf), (text, err, seconds) in zip(jobs, answers):
        code, producer = split_name(pdf)
        lang = BY_CODE[code]
        locale = lang.tex.split("-")[0] if lang.tex else code
        if code not in source_words:
            src = (corpus / "src" / f"{code}.txt").read_text(encoding="utf-8")
            source_words[code] = words(src, lang.spaceless, locale)
        heard = words(text, lang.spaceless, locale)
        (heard_dirs[tool] / f"{pdf.stem}.txt").write_text(text, encoding="utf-8")
        src_w = source_words[code]
        results[tool][pdf.name] = {"code": code, "producer": producer, "words": len(src_w),
                                   "heard": len(heard), "hit": lcs_length(src_w, heard),
                                   "seconds": round(seconds, 3), "error": err}
        if err:
            errors.append(f"{tool} {pdf.name}: {err}")

    baseline = None
    if args.baseline:
        baseline = json.loads(args.baseline.read_text(encoding="utf-8"))["zelt"]
    (corpus / f"{args.name}.json").write_text(
        json.dumps({**results, "zelt_binary": zelt}, ensure_ascii=False, indent=1),
        encoding="utf-8")

    md = [f"# Words heard whole and in order: {args.name}\n",
          f"{len(pdfs)} PDFs; zelt = `{zelt}`; share of the source's words (longest common "
          "subsequence / source words), %.\n", tables(results, baseline, tools)]
    if errors:
        md.append("### Errors\n")
        md.extend(f"- {e}" for e in errors)
    (corpus / f"{args.name}.md").write_text("\n".join(md) + "\n", encoding="utf-8")

    # What each file still loses, for reading: the source's stretch and what was heard.
    ex = [f"# What {args.name} hears otherwise than the source (source ⟶ heard)\n"]
    for name, r in sorted(results["zelt"].items()):
        if r["hit"] == r["words"]:
            continue
        lang = BY_CODE[r["code"]]
        locale = lang.tex.split("-")[0] if lang.tex else r["code"]
        heard = words((heard_dirs["zelt"] / f"{name[:-4]}.txt").read_text(encoding="utf-8"),
                      lang.spaceless, locale)
        ex.append(f"## {name}: {pct(r['hit'], r['words'])} %\n")
        for s, h in examples(source_words[r["code"]], heard):
            ex.append(f"- `{s}` ⟶ `{h}`")
        ex.append("")
    (corpus / f"{args.name}-examples.md").write_text("\n".join(ex), encoding="utf-8")

    total_hit = sum(r["hit"] for r in results["zelt"].values())
    total = sum(r["words"] for r in results["zelt"].values())
    print(f"{len(pdfs)} PDFs in {time.monotonic() - started:.0f} s; zelt heard "
          f"{pct(total_hit, total)} % of {total} words whole and in order; "
          f"{corpus / (args.name + '.md')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
