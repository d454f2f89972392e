#!/usr/bin/python3
"""Compares what two or more builds of the program hear from a corpus's PDFs, chunk by chunk.

  compare_chunks.py import --zelt BIN --corpus DIR --name NAME [-j N]
  compare_chunks.py compare --corpus DIR --name NAME [--baselines prev,main]

The corpus: DIR/pdf/CODE.PRODUCER.pdf set from DIR/src/CODE.json (make_corpus.py,
make_other_producers.py), and DIR/nosrc/*.pdf, documents with no source text, read against
`pdftotext`'s text instead (DIR/heard/pdftotext/STEM.txt, made once).

import   imports every PDF with the build (N at once) and writes DIR/heard/NAME/STEM.chunks.json
         (every chunk with its heading level and skip mark, the error, the seconds taken).
compare  writes DIR/heard/NAME/STEM.txt (one chunk a line, "[h1]" or "[skip]" before a
         heading's or a skipped chunk's text) and, against each baseline run (an earlier NAME
         of the same corpus):
           the share of the reference's words heard whole and in order (as score.py counts it)
           every stretch of chunks whose text, heading or skip mark differs from the baseline's,
           judged against the reference around it: worse where its words agree less with the
           reference (the longest common subsequence, a zero-width non-joiner counted where it
           stands), or, as many words agreeing, where it has more faults: a chunk end inside a
           sentence, two paragraphs of the reference in one chunk, a heading that is none;
           partly worse where it gains as a whole but one of its chunks holds words that stood
           in the reference's order before and do not now
         DIR/NAME-vs-BASE.md (every changed stretch, worst first), DIR/NAME-compare.json, and on
         stdout, per file, the baselines' scores and this run's, and what reads worse than the
         first baseline.
"""

import argparse
import bisect
import difflib
import json
import subprocess
import sys
import time
import unicodedata
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from document import SENTENCE_STOPS, tokens  # noqa: E402
from languages import BY_CODE  # noqa: E402
from score import import_chunks, lcs_length, locale_of, split_name  # noqa: E402

LONG_HEADING = 10  # words: a heading of a document with no source text longer than this is none


def documents(corpus: Path) -> list[tuple[Path, str]]:
    """(PDF, source code or "" for a document with no source text)."""
    out = [(p, split_name(p)[0]) for p in sorted((corpus / "pdf").glob("*.pdf"))
           if split_name(p)[0] in BY_CODE and (corpus / "src" / f"{split_name(p)[0]}.json").exists()]
    out += [(p, "") for p in sorted((corpus / "nosrc").glob("*.pdf"))]
    return out


def do_import(zelt: str, corpus: Path, name: str, jobs: int) -> int:
    out = corpus / "heard" / name
    out.mkdir(parents=True, exist_ok=True)
    docs = documents(corpus)
    # The longest first, so that one long import does not start last.
    docs.sort(key=lambda d: -d[0].stat().st_size)

    def one(pdf: Path) -> tuple[str, float, str]:
        start = time.monotonic()
        chunks, err = import_chunks(zelt, pdf)
        seconds = round(time.monotonic() - start, 2)
        (out / f"{pdf.stem}.chunks.json").write_text(
            json.dumps({"chunks": chunks, "error": err, "seconds": seconds}, ensure_ascii=False),
            encoding="utf-8")
        return pdf.name, seconds, err

    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        done = list(pool.map(lambda d: one(d[0]), docs))
    for pdf, _, err in done:
        if err:
            print(f"{name}: {pdf}: {err}", file=sys.stderr)
    slowest = sorted(done, key=lambda d: -d[1])[:3]
    print(f"{name}: {len(done)} PDFs imported in {time.monotonic() - started:.0f} s with "
          f"{jobs} at once; import CPU+wait total {sum(d[1] for d in done):.0f} s; slowest: " +
          ", ".join(f"{p} {s:.1f} s" for p, s, _ in slowest))
    return 0


# ---------------------------------------------------------------------------------------------
# The reference a file's chunks are judged against


@dataclass
class Reference:
    spaceless: bool
    locale: str
    words: list = field(default_factory=list)  # joiners kept
    plain: list = field(default_factory=list)  # joiners dropped, as score.py counts
    entry: list = field(default_factory=list)  # the entry (paragraph, item, heading) of a word
    end: list = field(default_factory=list)  # a sentence or an entry ends after the word
    stop: list = field(default_factory=list)  # a sentence's stop follows the word
    headings: set = field(default_factory=set)
    pairs: dict = field(default_factory=dict)  # (word, next word) -> positions

    def add(self, k: int, text: str) -> None:
        toks = tokens(text, self.spaceless, self.locale, keep_joiners=True)
        for n, (w, tail) in enumerate(toks):
            self.words.append(w)
            self.entry.append(k)
            stopped = any(c in SENTENCE_STOPS for c in tail)
            self.stop.append(stopped)
            self.end.append(stopped or n == len(toks) - 1)
        self.plain.extend(self.split(text, joiners=False))

    def index(self) -> None:
        for i in range(len(self.words) - 1):
            self.pairs.setdefault((self.words[i], self.words[i + 1]), []).append(i)

    def split(self, text: str, joiners: bool = True) -> list[str]:
        return [w for w, _ in tokens(text, self.spaceless, self.locale, keep_joiners=joiners)]


def source_reference(corpus: Path, code: str) -> Reference:
    lang = BY_CODE[code]
    ref = Reference(lang.spaceless, locale_of(code))
    entries = json.loads((corpus / "src" / f"{code}.json").read_text(encoding="utf-8"))
    for k, e in enumerate(entries):
        ref.add(k, e["text"])
        if e["kind"] in ("h1", "h2"):
            ref.headings.add(tuple(ref.split(e["text"])))
    ref.index()
    return ref


def pdftotext_reference(corpus: Path, pdf: Path) -> Reference:
    cache = corpus / "heard" / "pdftotext" / f"{pdf.stem}.txt"
    if not cache.exists():
        cache.parent.mkdir(parents=True, exist_ok=True)
        r = subprocess.run(["pdftotext", "-enc", "UTF-8", str(pdf), "-"], capture_output=True,
                           text=True, timeout=300)
        cache.write_text(r.stdout, encoding="utf-8")
    ref = Reference(False, "")
    text = cache.read_text(encoding="utf-8").replace("\f", "\n\n")
    for k, block in enumerate(b for b in text.split("\n\n") if b.strip()):
        ref.add(k, block.replace("\n", " "))
    ref.index()
    return ref


# ---------------------------------------------------------------------------------------------
# Chunks, stretches that changed, and how each reads


def load_chunks(corpus: Path, name: str, stem: str) -> tuple[list[dict], str] | None:
    f = corpus / "heard" / name / f"{stem}.chunks.json"
    if not f.exists():
        return None
    stored = json.loads(f.read_text(encoding="utf-8"))
    return stored["chunks"], stored["error"]


def marked(chunk: dict) -> str:
    head = ("[skip]" if chunk["skip"] else "") + (f"[h{chunk['heading']}]"
                                                  if chunk["heading"] else "")
    return (head + " " if head else "") + chunk["text"].replace("\n", " ⏎ ")


def key(chunk: dict) -> tuple:
    return (unicodedata.normalize("NFC", chunk["text"]).strip(), chunk["heading"],
            chunk["skip"])


def file_score(ref: Reference, chunks: list[dict]) -> float:
    heard = ref.split("\n".join(c["text"] for c in chunks if not c["skip"]), joiners=False)
    return lcs_length(ref.plain, heard) / len(ref.plain) if ref.plain else 1.0


def window(ref: Reference, chunk_words: list[list[str]]) -> tuple[int, int]:
    """The stretch of the reference that some words were set from: around the median place of
    their rarer word pairs."""
    places = []
    for ws in chunk_words:
        for a, b in zip(ws, ws[1:]):
            at = ref.pairs.get((a, b), ())
            if 0 < len(at) <= 3:
                places.extend(at)
    n = sum(len(ws) for ws in chunk_words)
    if not places:
        return 0, len(ref.words)
    places.sort()
    mid = places[len(places) // 2]
    return max(0, mid - 3 * n - 30), min(len(ref.words), mid + 3 * n + 30)


def in_window(ref: Reference, pair: tuple, lo: int, hi: int) -> list[int]:
    at = ref.pairs.get(pair, [])
    return at[bisect.bisect_left(at, lo):bisect.bisect_left(at, hi)]


def faults(ref: Reference, chunks: list[dict], lo: int, hi: int, before: list[str],
           after: list[str], has_source: bool) -> list[str]:
    """A stretch's faults against the reference: chunk ends inside a sentence (with the chunks
    around the stretch), paragraphs of the reference run into one chunk, false headings."""
    out = []
    words = [[] if c["skip"] else ref.split(c["text"]) for c in chunks]
    seq = [before] + words + [after]
    for left, right in zip(seq, seq[1:]):
        if not left or not right:
            continue
        if any(ref.entry[i] == ref.entry[i + 1] and not ref.end[i]
               for i in in_window(ref, (left[-1], right[0]), lo, hi)):
            out.append(f"chunk ends mid-sentence: …{left[-1]} ‖ {right[0]}…")
    for c, ws in zip(chunks, words):
        for a, b in zip(ws, ws[1:]):
            if any(ref.entry[i] != ref.entry[i + 1] and (has_source or ref.stop[i])
                   for i in in_window(ref, (a, b), lo, hi)):
                out.append(f"paragraphs run together: …{a} ‖ {b}…")
        if c["heading"] and not c["skip"]:
            if has_source and tuple(ws) not in ref.headings:
                out.append(f"heading that is none: {c['text'][:60]}")
            elif not has_source and len(ws) > LONG_HEADING:
                out.append(f"heading of {len(ws)} words")
        elif has_source and not c["skip"] and tuple(ws) in ref.headings:
            out.append(f"heading heard as text: {c['text'][:60]}")
    return out


def what_changed(ref: Reference, old_words: list[str], new_words: list[str], old_faults: list,
                 new_faults: list) -> list[str]:
    """What a stretch does worse than before, in words a reader of the report looks for."""
    out = []
    vocabulary = set(ref.words)
    bare = {w.replace("\u200c", "") for w in vocabulary}

    def misplaced(ws: list[str]) -> int:
        return sum(1 for w in ws if "\u200c" in w and w not in vocabulary
                   and w.replace("\u200c", "") in bare)

    if misplaced(new_words) > misplaced(old_words):
        out.append("non-joiner misplaced")
    plain = lambda ws: sorted(w.replace("\u200c", "") for w in ws)  # noqa: E731
    if plain(old_words) == plain(new_words) and old_words != new_words:
        out.append("same words, other order")
    for fault in ("chunk ends mid-sentence", "paragraphs run together", "heading"):
        if (sum(1 for f in new_faults if f.startswith(fault))
                > sum(1 for f in old_faults if f.startswith(fault))):
            out.append(fault)
    return out or ["words lost or changed"]


def in_order(words: list[str], win: list[str]) -> list[bool]:
    """Which words stand in the reference's order (a common subsequence with the window)."""
    flags = [False] * len(words)
    if words and win:
        sm = difflib.SequenceMatcher(a=words, b=win, autojunk=False)
        for i, _, n in sm.get_matching_blocks():
            flags[i:i + n] = [True] * n
    return flags


LONGEST_WINDOW = 5000  # words: no chunk-by-chunk reading against a longer stretch


def chunks_reading_worse(old_flat: list[str], new_words: list[list[str]], first: int,
                         new_chunks: list[dict], win: list[str]) -> list[dict]:
    """The new chunks holding words that stood in the reference's order before and do not now
    (turned around, torn, a non-joiner moved), even where the stretch as a whole gained."""
    if len(win) > LONGEST_WINDOW:
        return []
    before = Counter(w for w, ok in zip(old_flat, in_order(old_flat, win)) if ok)
    new_flat = [w for ws in new_words for w in ws]
    flags = in_order(new_flat, win)
    for w, ok in zip(new_flat, flags):
        if ok and before[w] > 0:
            before[w] -= 1
    out, at = [], 0
    heard = [k for k, c in enumerate(new_chunks) if not c["skip"]]
    for k, ws in zip(heard, new_words):
        lost = []
        for w, ok in zip(ws, flags[at:at + len(ws)]):
            if not ok and before[w] > 0:
                before[w] -= 1
                lost.append(w)
        at += len(ws)
        if lost:
            out.append({"chunk": first + k, "words": lost[:12], "lost": len(lost)})
    return out


def compare_file(ref: Reference, base: list[dict], now: list[dict], has_source: bool) -> list:
    """Every stretch of chunks that differs, with its verdict: worse, better or same."""
    sm = difflib.SequenceMatcher(a=[key(c) for c in base], b=[key(c) for c in now],
                                 autojunk=False)
    out = []
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            continue
        old, new = base[i1:i2], now[j1:j2]
        old_words = [ref.split(c["text"]) for c in old if not c["skip"]]
        new_words = [ref.split(c["text"]) for c in new if not c["skip"]]
        lo, hi = window(ref, old_words + new_words)
        win = ref.words[lo:hi]
        old_flat = [w for ws in old_words for w in ws]
        new_flat = [w for ws in new_words for w in ws]
        old_hit, new_hit = lcs_length(old_flat, win), lcs_length(new_flat, win)

        def edge(chunks: list[dict], at: int, last: bool) -> list[str]:
            if not 0 <= at < len(chunks) or chunks[at]["skip"]:
                return []
            ws = ref.split(chunks[at]["text"])
            return ws[-1:] if last else ws[:1]

        old_faults = faults(ref, old, lo, hi, edge(base, i1 - 1, True), edge(base, i2, False),
                            has_source)
        new_faults = faults(ref, new, lo, hi, edge(now, j1 - 1, True), edge(now, j2, False),
                            has_source)
        if new_hit != old_hit:
            verdict = "worse" if new_hit < old_hit else "better"
        elif len(new_faults) != len(old_faults):
            verdict = "worse" if len(new_faults) > len(old_faults) else "better"
        else:
            verdict = "same"
        worse_chunks = chunks_reading_worse(old_flat, new_words, j1, new, win)
        if worse_chunks and verdict != "worse":
            verdict = "mixed"  # better or as good as a whole, but some chunks read worse
        # The reference's words these chunks were set from, to read beside them.
        shown = ref.words[lo:hi]
        if win and (old_flat or new_flat):
            hits = [i for ws in old_words + new_words for a, b in zip(ws, ws[1:])
                    for i in in_window(ref, (a, b), lo, hi)]
            if hits:
                shown = ref.words[max(lo, min(hits) - 2):min(hi, max(hits) + 4)]
        out.append({"verdict": verdict, "base_chunks": [i1, i2], "chunks": [j1, j2],
                    "what": what_changed(ref, old_flat, new_flat, old_faults, new_faults)
                    if verdict in ("worse", "mixed") else [],
                    "worse_chunks": worse_chunks,
                    "base": [marked(c) for c in old], "now": [marked(c) for c in new],
                    "reference": " ".join(shown[:120]),
                    "base_agree": [old_hit, len(old_flat)], "now_agree": [new_hit, len(new_flat)],
                    "base_faults": old_faults, "now_faults": new_faults})
    return out


def do_compare(corpus: Path, name: str, baselines: list[str]) -> int:
    heard_dir = corpus / "heard" / name
    baselines = [b for b in baselines if (corpus / "heard" / b).is_dir()]
    report: dict = {"name": name, "baselines": baselines, "files": {}}
    for pdf, code in documents(corpus):
        got = load_chunks(corpus, name, pdf.stem)
        if got is None:
            continue
        chunks, err = got
        (heard_dir / f"{pdf.stem}.txt").write_text(
            "".join(marked(c) + "\n" for c in chunks), encoding="utf-8")
        ref = source_reference(corpus, code) if code else pdftotext_reference(corpus, pdf)
        entry = {"source": "source" if code else "pdftotext", "error": err,
                 "score": {name: file_score(ref, chunks)}, "changes": {}}
        for b in baselines:
            base = load_chunks(corpus, b, pdf.stem)
            if base is None:
                continue
            entry["score"][b] = file_score(ref, base[0])
            if b != name:
                entry["changes"][b] = compare_file(ref, base[0], chunks, bool(code))
        report["files"][pdf.name] = entry
    (corpus / f"{name}-compare.json").write_text(json.dumps(report, ensure_ascii=False,
                                                            indent=1), encoding="utf-8")
    for b in baselines:
        if b != name:
            write_changes(corpus, name, b, report)
    print_summary(report, name, baselines)
    return 0


VERDICTS = ("worse", "mixed", "better", "same")
VERDICT_NAMES = {"worse": "worse", "mixed": "partly worse", "better": "better",
                 "same": "neither"}


def counts(changes: list[dict]) -> dict[str, int]:
    return {v: sum(1 for c in changes if c["verdict"] == v) for v in VERDICTS}


def told(n: dict[str, int]) -> str:
    return ", ".join(f"{n[v]} {VERDICT_NAMES[v]}" for v in VERDICTS)


def write_changes(corpus: Path, name: str, base: str, report: dict) -> None:
    md = [f"# {name} against {base}: every stretch of chunks that changed\n",
          "Worse: its words agree less with the reference (source text, or pdftotext where "
          "there is none), or as well with more faults. Partly worse: as a whole not, but some "
          "of its chunks hold words that stood in the reference's order before and do not now. "
          "`[hN]` a heading, `[skip]` a chunk marked skip.\n"]
    totals = dict.fromkeys(VERDICTS, 0)
    for file, entry in sorted(report["files"].items()):
        changes = entry["changes"].get(base, [])
        if not changes:
            continue
        n = counts(changes)
        for v in VERDICTS:
            totals[v] += n[v]
        s = entry["score"]
        md.append(f"## {file} ({entry['source']}): {100 * s.get(base, 0):.1f} → "
                  f"{100 * s[name]:.1f} %; {told(n)}\n")
        for c in sorted(changes, key=lambda c: VERDICTS.index(c["verdict"])):
            what = f" ({', '.join(c['what'])})" if c["what"] else ""
            md.append(f"### {VERDICT_NAMES[c['verdict']]}{what}: chunks "
                      f"{c['base_chunks'][0]}–{c['base_chunks'][1]} → "
                      f"{c['chunks'][0]}–{c['chunks'][1]}; words agreeing "
                      f"{c['base_agree'][0]}/{c['base_agree'][1]} → "
                      f"{c['now_agree'][0]}/{c['now_agree'][1]}\n")
            md.append(f"- {base}:")
            md.extend(f"  - `{t[:400]}`" for t in c["base"][:12])
            md.append(f"- {name}:")
            md.extend(f"  - `{t[:400]}`" for t in c["now"][:12])
            md.append(f"- reference: `{c['reference'][:600]}`")
            for w in c["worse_chunks"][:6]:
                md.append(f"- chunk {w['chunk']} no longer in order: {w['lost']} words "
                          f"(`{' '.join(w['words'])}`)")
            if c["base_faults"] or c["now_faults"]:
                md.append(f"- faults {base}: {'; '.join(c['base_faults'][:6]) or 'none'}")
                md.append(f"- faults {name}: {'; '.join(c['now_faults'][:6]) or 'none'}")
            md.append("")
    md.insert(2, f"Changed stretches: {told(totals)}.\n")
    (corpus / f"{name}-vs-{base}.md").write_text("\n".join(md) + "\n", encoding="utf-8")


def print_summary(report: dict, name: str, baselines: list[str]) -> None:
    cols = [b for b in baselines if b != name] + [name]
    print(f"{'file':58} " + " → ".join(cols) + "   (words heard whole and in order, %)")
    for file, entry in sorted(report["files"].items()):
        s = entry["score"]
        print(f"{file[:58]:58} " + " → ".join(f"{100 * s[c]:5.1f}" if c in s else "   – "
                                              for c in cols) +
              (f"   {entry['error'][:60]}" if entry["error"] else ""))
    first = next((b for b in baselines if b != name), None)
    if not first:
        return
    print(f"\nreads worse than {first} (score dropped, or stretches of chunks worse or partly "
          "worse):")
    totals = dict.fromkeys(VERDICTS, 0)
    kinds: dict[str, int] = {}
    listed = 0
    for file, entry in sorted(report["files"].items()):
        changes = entry["changes"].get(first, [])
        n = counts(changes)
        for v in VERDICTS:
            totals[v] += n[v]
        for c in changes:
            for w in c["what"]:
                kinds[w] = kinds.get(w, 0) + 1
        s = entry["score"]
        if s[name] < s.get(first, 0) - 1e-9 or n["worse"] or n["mixed"]:
            listed += 1
            print(f"  {file}: {100 * s.get(first, 0):.1f} → {100 * s[name]:.1f} %, {told(n)}")
    if not listed:
        print("  none")
    print(f"changed stretches against {first}: {told(totals)}; details: {name}-vs-{first}.md")
    if kinds:
        print("worse and partly worse stretches by what: " + ", ".join(
            f"{k} {n}" for k, n in sorted(kinds.items(), key=lambda kv: -kv[1])))


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("command", choices=["import", "compare"])
    ap.add_argument("--zelt")
    ap.add_argument("--corpus", type=Path, required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("-j", type=int, default=3)
    ap.add_argument("--baselines", default="prev,main")
    args = ap.parse_args()
    corpus = args.corpus.resolve()
    if args.command == "import":
        if not args.zelt:
            ap.error("import needs --zelt")
        return do_import(str(Path(args.zelt).resolve()), corpus, args.name, args.j)
    return do_compare(corpus, args.name, [b for b in args.baselines.split(",") if b])


if __name__ == "__main__":
    sys.exit(main())
