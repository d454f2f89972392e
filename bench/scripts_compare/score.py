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
import re
import shutil
import subprocess
import sys
import tempfile
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from document import SENTENCE_STOPS, tokens, words  # noqa: E402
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


def import_chunks(zelt: str, pdf: Path) -> tuple[list[dict], str]:
    """(chunks, error): every chunk `get_doc` gives after `import_doc` into a fresh data folder,
    with its text, heading level and skip mark."""
    data = tempfile.mkdtemp(prefix="score-")
    try:
        args = json.dumps({"path": str(pdf), "categoryId": None, "upload": False})
        r = subprocess.run([zelt, "--data-dir", data, "import_doc", args], capture_output=True,
                           text=True, timeout=300)
        if r.returncode != 0:
            return [], f"import_doc: {(r.stderr or r.stdout).strip()[:200]}"
        doc_id = json.loads(r.stdout)["id"]
        r = subprocess.run([zelt, "--data-dir", data, "get_doc", json.dumps({"docId": doc_id})],
                           capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            return [], f"get_doc: {(r.stderr or r.stdout).strip()[:200]}"
        chunks = json.loads(r.stdout)["chunks"]
        return [{"text": c["text"], "heading": c.get("heading", 0),
                 "skip": bool(c.get("skip"))} for c in chunks], ""
    except (subprocess.TimeoutExpired, json.JSONDecodeError, KeyError) as e:
        return [], f"{type(e).__name__}: {e}"
    finally:
        shutil.rmtree(data, ignore_errors=True)


def heard_chunks(chunks: list[dict]) -> list[dict]:
    """The chunks a listener hears: each one's text and heading level, those marked skip left
    out."""
    return [{"text": c["text"], "heading": c["heading"]} for c in chunks if not c["skip"]]


def heard_zelt(zelt: str, pdf: Path, chunks_from: Path | None = None) -> tuple[list[dict], str]:
    """(chunks, error) as the program hears them; from chunks_from/STEM.chunks.json when given
    (an earlier import's chunks, as compare_chunks.py stores them)."""
    if chunks_from:
        stored = json.loads((chunks_from / f"{pdf.stem}.chunks.json").read_text("utf-8"))
        return heard_chunks(stored["chunks"]), stored["error"]
    chunks, err = import_chunks(zelt, pdf)
    return heard_chunks(chunks), err


def heard_pdftotext(pdf: Path, raw: bool) -> tuple[list[dict], str]:
    cmd = ["pdftotext", "-enc", "UTF-8"] + (["-raw"] if raw else []) + [str(pdf), "-"]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    return [{"text": r.stdout, "heading": 0}], "" if r.returncode == 0 else r.stderr.strip()[:200]


def split_name(pdf: Path) -> tuple[str, str]:
    code, _, producer = pdf.name[:-len(".pdf")].partition(".")
    return code, producer


def pct(hit: int, total: int) -> str:
    return f"{100.0 * hit / total:.1f}" if total else "–"


def producer_key(p: str) -> tuple:
    base = p.split("-")[0]
    return (PRODUCER_ORDER.index(base) if base in PRODUCER_ORDER else 99, p)


# make_other_producers.py names a PDF's producer, face and width: PRODUCER-FACE-WIDTH[-nogap].
_FACE_AND_WIDTH = re.compile(r"-[a-z0-9]+-(\d+cm|page)(-nogap)?$")


def producer_column(producer: str) -> str:
    """The table column of a PDF: its producer, its face and width left out."""
    return _FACE_AND_WIDTH.sub("", producer)


def tables(results: dict, baseline: dict | None, tools: list[str]) -> str:
    """results[tool][pdf name] = {"code", "producer", "words", "hit", ...}"""
    out = []
    main = tools[0]
    producers = sorted({producer_column(r["producer"]) for r in results[main].values()},
                       key=producer_key)
    codes = [lang.code for lang in LANGS
             if any(r["code"] == lang.code for r in results[main].values())]

    # A PDF's text layer is readable where pdftotext's text holds 90 % of the source's letters,
    # in any order: Arabic from XeLaTeX (presentation forms) and most Ghostscript pages of
    # complex scripts (glyph names without a mapping) are not, for any tool.
    readable = None
    if "pdftotext" in results:
        readable = {name for name, r in results["pdftotext"].items() if r["letters"] >= 0.9}

    def cell(tool_results: dict, code: str, producer: str | None,
             only: set | None = None) -> tuple[int, int]:
        hit = total = 0
        for name, r in tool_results.items():
            if (r["code"] == code and (producer is None
                                       or producer_column(r["producer"]) == producer)
                    and (only is None or name in only)):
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
    if readable is not None:
        header += ["readable PDFs", f"{main}, readable" + (" before → now" if baseline else ""),
                   "pdftotext, readable"]
    out.append("### Per script, all producers\n")
    if readable is not None:
        out.append("Readable: the PDFs whose text pdftotext gives holds 90 % or more of the "
                   "source's letters, in any order (a text layer that maps its glyphs).\n")
    out.append("| " + " | ".join(header) + " |")
    out.append("|" + "---|" * len(header))
    for code in codes:
        hit_total = cell(results[main], code, None)
        row = [BY_CODE[code].name, str(hit_total[1])]
        row.append(shown(hit_total, cell(baseline, code, None) if baseline else None))
        row += [shown(cell(results[t], code, None)) for t in tools[1:]]
        if readable is not None:
            n = sum(1 for name, r in results[main].items() if r["code"] == code)
            k = sum(1 for name, r in results[main].items()
                    if r["code"] == code and name in readable)
            row.append(f"{k}/{n}")
            row.append(shown(cell(results[main], code, None, readable),
                             cell(baseline, code, None, readable) if baseline else None))
            row.append(shown(cell(results["pdftotext"], code, None, readable)))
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


def structure_table(zelt: dict, baseline: dict | None) -> str:
    """Per script: sentences broken between chunks, and headings."""
    out = ["### zelt: sentences broken between chunks, and headings\n",
           "Breaks: chunk ends where the source's sentence goes on. Headings: the source's "
           "headings heard as headings / in the source; others: heading chunks that are no "
           "heading of the source." + (" Before → now." if baseline else "") + "\n",
           "| Script | breaks mid-sentence | headings right | other headings |",
           "|---|---|---|---|"]

    def sums(res: dict, code: str) -> tuple | None:
        rows = [r for r in res.values() if r["code"] == code and "breaks" in r]
        if not rows:
            return None
        return (sum(r["breaks"] for r in rows), sum(r["headings_right"] for r in rows),
                sum(r["headings_source"] for r in rows), sum(r["headings_other"] for r in rows))

    for lang in LANGS:
        now = sums(zelt, lang.code)
        if now is None:
            continue
        before = sums(baseline, lang.code) if baseline else None
        cells = [f"{now[0]}", f"{now[1]}/{now[2]}", f"{now[3]}"]
        if before:
            cells = [f"{before[0]} → {now[0]}", f"{before[1]} → {now[1]}/{now[2]}",
                     f"{before[3]} → {now[3]}"]
        out.append(f"| {lang.name} | " + " | ".join(cells) + " |")
    return "\n".join(out) + "\n"


def probe_table(probes: list[dict], base_probes: list[dict] | None, tools: list[str]) -> str:
    """Each probe group: the PDFs that hear its phrases whole, and the misses."""
    out = ["### Phrases heard whole (probes.txt)\n",
           "PDFs that hear the phrase whole / PDFs whose source holds it." +
           (" zelt before → now." if base_probes else "") + "\n",
           "| Group | phrase | " + " | ".join(tools) + " | zelt misses |",
           "|---|---|" + "---|" * len(tools) + "---|"]
    base = {(p["group"], p["phrase"]): p for p in base_probes or []}
    for p in probes:
        files = p["files"]
        if not files:
            continue
        cells = []
        for tool in tools:
            hit = sum(1 for f in files.values() if f.get(tool))
            cell = f"{hit}/{len(files)}"
            b = base.get((p["group"], p["phrase"]))
            if tool == "zelt" and b:
                cell = f"{sum(1 for f in b['files'].values() if f.get('zelt'))} → {cell}"
            cells.append(cell)
        misses = ", ".join(sorted(n[:-4] for n, f in files.items() if not f.get("zelt")))
        out.append(f"| {p['group']} | {p['phrase']} | " + " | ".join(cells) + f" | {misses} |")
    return "\n".join(out) + "\n"


def examples(source: list[str], heard: list[str], limit: int = 6) -> list[tuple[str, str]]:
    """Stretches of the source heard otherwise (or not at all), with the heard text."""
    sm = difflib.SequenceMatcher(a=source, b=heard, autojunk=False)
    out = []
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal" or (op == "insert"):
            continue
        out.append((" ".join(source[max(0, i1 - 1):i2 + 1]),
                    " ".join(heard[max(0, j1 - 1):j2 + 1])))
        if len(out) >= limit:
            break
    return out


def locale_of(code: str) -> str:
    lang = BY_CODE[code]
    return lang.tex.split("-")[0] if lang.tex else code


class Source:
    """A source text's words, each with its entry and whether a sentence ends after it."""

    def __init__(self, corpus: Path, code: str):
        lang = BY_CODE[code]
        self.spaceless, self.locale = lang.spaceless, locale_of(code)
        # A Thai sentence ends at a space.
        stops = SENTENCE_STOPS | ({" "} if code == "th" else set())
        self.words: list[str] = []
        self.entry: list[int] = []
        self.sentence_end: list[bool] = []
        self.headings: set[tuple] = set()
        entries = json.loads((corpus / "src" / f"{code}.json").read_text(encoding="utf-8"))
        for k, e in enumerate(entries):
            toks = tokens(e["text"], self.spaceless, self.locale)
            for n, (w, tail) in enumerate(toks):
                self.words.append(w)
                self.entry.append(k)
                self.sentence_end.append(n == len(toks) - 1 or any(c in stops for c in tail))
            if e["kind"] in ("h1", "h2"):
                self.headings.add(tuple(w for w, _ in toks))

    def letters_share(self, heard: list[str]) -> float:
        """The share of the source's letters, marks and digits the heard words hold, in any
        order."""
        if not hasattr(self, "_letters"):
            self._letters = Counter("".join(self.words))
        got = Counter("".join(heard))
        total = sum(self._letters.values())
        if not total:
            return 1.0
        return round(sum(min(n, got[c]) for c, n in self._letters.items()) / total, 4)

    def split(self, text: str) -> list[str]:
        return words(text, self.spaceless, self.locale)


def structure(src: Source, chunks: list[dict]) -> dict:
    """Where the chunks break a sentence, and which chunks are headings, against the source.
    A break is mid-sentence where the words on both sides follow each other in one paragraph
    of the source with no sentence's end between them."""
    heard: list[str] = []
    chunk_of: list[int] = []
    heading_words = []
    for c, chunk in enumerate(chunks):
        ws = src.split(chunk["text"])
        heard.extend(ws)
        chunk_of.extend([c] * len(ws))
        if chunk["heading"]:
            heading_words.append((tuple(ws), chunk["text"]))
    to_source = {}
    sm = difflib.SequenceMatcher(a=src.words, b=heard, autojunk=False)
    for i, j, n in sm.get_matching_blocks():
        for d in range(n):
            to_source[j + d] = i + d
    breaks = []
    for j in range(len(heard) - 1):
        if chunk_of[j] == chunk_of[j + 1] or j not in to_source or j + 1 not in to_source:
            continue
        i = to_source[j]
        if (to_source[j + 1] == i + 1 and src.entry[i] == src.entry[i + 1]
                and not src.sentence_end[i]):
            breaks.append(" ".join(src.words[max(0, i - 3):i + 1]) + " ‖ " +
                          " ".join(src.words[i + 1:i + 4]))
    right = sum(1 for ws, _ in heading_words if ws in src.headings)
    heard_headings = {ws for ws, _ in heading_words}
    return {"breaks": breaks,
            "headings_source": len(src.headings),
            "headings_right": len(src.headings & heard_headings),
            "headings_other": [t for ws, t in heading_words if ws not in src.headings],
            "headings_dup": len(heading_words) - right - len(
                [1 for ws, _ in heading_words if ws not in src.headings])}


def read_probes() -> list[tuple[str, str]]:
    out = []
    for line in (HERE / "probes.txt").read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            group, _, phrase = line.partition("|")
            out.append((group.strip(), phrase.strip()))
    return out


def contains(seq: list[str], part: list[str]) -> bool:
    n = len(part)
    return n > 0 and any(seq[i:i + n] == part for i in range(len(seq) - n + 1))


def probe_results(sources: dict, heard_words: dict) -> list[dict]:
    """For each probe, the PDFs whose source holds it and whether each tool heard it whole."""
    out = []
    for group, phrase in read_probes():
        row = {"group": group, "phrase": phrase, "files": {}}
        for name, (code, per_tool) in heard_words.items():
            src = sources[code]
            part = src.split(phrase)
            if not contains(src.words, part):
                continue
            row["files"][name] = {tool: contains(ws, part) for tool, ws in per_tool.items()}
        out.append(row)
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
    ap.add_argument("--chunks-from", type=Path,
                    help="read each PDF's chunks from DIR/STEM.chunks.json, not from an import")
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

    def hear(tool: str, pdf: Path) -> tuple[list[dict], str, float]:
        start = time.monotonic()
        if tool == "zelt":
            chunks, err = heard_zelt(zelt, pdf, args.chunks_from)
        else:
            chunks, err = heard_pdftotext(pdf, raw=tool == "pdftotext-raw")
        return chunks, err, time.monotonic() - start

    jobs = [(t, p) for p in pdfs for t in tools]
    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=args.j) as pool:
        answers = list(pool.map(lambda job: hear(*job), jobs))

    sources: dict[str, Source] = {}
    results: dict[str, dict] = {t: {} for t in tools}
    heard_words: dict[str, tuple[str, dict]] = {}
    details: dict[str, dict] = {}
    errors = []
    for (tool, pdf), (chunks, err, seconds) in zip(jobs, answers):
        code, producer = split_name(pdf)
        if code not in sources:
            sources[code] = Source(corpus, code)
        src = sources[code]
        text = "\n".join(c["text"] for c in chunks)
        heard = src.split(text)
        (heard_dirs[tool] / f"{pdf.stem}.txt").write_text(text + "\n", encoding="utf-8")
        r = {"code": code, "producer": producer, "words": len(src.words), "heard": len(heard),
             "hit": lcs_length(src.words, heard), "letters": src.letters_share(heard),
             "seconds": round(seconds, 3), "error": err}
        if tool == "zelt":
            (heard_dirs[tool] / f"{pdf.stem}.json").write_text(
                json.dumps(chunks, ensure_ascii=False, indent=0), encoding="utf-8")
            st = structure(src, chunks)
            details[pdf.name] = st
            r.update(breaks=len(st["breaks"]), headings_source=st["headings_source"],
                     headings_right=st["headings_right"],
                     headings_other=len(st["headings_other"]))
        results[tool][pdf.name] = r
        heard_words.setdefault(pdf.name, (code, {}))[1][tool] = heard
        if err:
            errors.append(f"{tool} {pdf.name}: {err}")
    probes = probe_results(sources, heard_words)

    baseline = base_probes = None
    if args.baseline:
        base = json.loads(args.baseline.read_text(encoding="utf-8"))
        baseline, base_probes = base["zelt"], base.get("probes")
    (corpus / f"{args.name}.json").write_text(
        json.dumps({**results, "probes": probes, "zelt_binary": zelt}, ensure_ascii=False,
                   indent=1), encoding="utf-8")

    md = [f"# Words heard whole and in order: {args.name}\n",
          f"{len(pdfs)} PDFs; zelt = `{zelt}`; share of the source's words (longest common "
          "subsequence / source words), %.\n", tables(results, baseline, tools),
          structure_table(results["zelt"], baseline), probe_table(probes, base_probes, tools)]
    if errors:
        md.append("### Errors\n")
        md.extend(f"- {e}" for e in errors)
    (corpus / f"{args.name}.md").write_text("\n".join(md) + "\n", encoding="utf-8")

    # What each file still loses, for reading: the source's stretches heard otherwise, the
    # sentences broken between chunks and the chunks taken for headings.
    ex = [f"# What {args.name} hears otherwise than the source (source ⟶ heard)\n"]
    for name, r in sorted(results["zelt"].items()):
        st = details[name]
        if r["hit"] == r["words"] and not st["breaks"] and not st["headings_other"]:
            continue
        src = sources[r["code"]]
        ex.append(f"## {name}: {pct(r['hit'], r['words'])} %, {len(st['breaks'])} breaks "
                  f"mid-sentence, headings {st['headings_right']}/{st['headings_source']} right"
                  f" and {len(st['headings_other'])} not in the source\n")
        for a_, b_ in examples(src.words, heard_words[name][1]["zelt"]):
            ex.append(f"- `{a_}` ⟶ `{b_}`")
        for b_ in st["breaks"][:4]:
            ex.append(f"- break: `{b_}`")
        for h in st["headings_other"][:4]:
            ex.append(f"- heading: `{h}`")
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
