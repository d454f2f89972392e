#!/usr/bin/env python3
"""Headings gained and lost between two outputs of zelt_pdf_headings (a build before a change
and one after it, run over the same PDFs), for a reader to judge one by one.

Usage: bench/pdf_headings_diff.py BEFORE.jsonl AFTER.jsonl

Each document's headings are compared as a multiset of (level, text): a heading that moved keeps
its place in neither list. Printed per document: "- name | Llevel xcount | text" for a heading
lost, "+ ..." for one gained, "T name | before -> after" for a changed title, "W" for a changed
word count and "E" for a parse that failed on one side only. Totals go to standard error: the
headings and words on each side and the CPU seconds of the parses (noisy on a busy machine:
compare runs taken alternately).
"""
import collections
import json
import os
import sys


def load(path):
    docs = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line:
                record = json.loads(line)
                docs[record["name"]] = record
    return docs


def headings(record):
    return collections.Counter((h[1], h[2]) for h in record.get("heads", []))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    before, after = load(sys.argv[1]), load(sys.argv[2])
    totals = collections.Counter()
    for name in sorted(set(before) | set(after)):
        a, b = before.get(name, {}), after.get(name, {})
        ha, hb = headings(a), headings(b)
        short = os.path.basename(name)
        for (level, text), n in sorted((ha - hb).items()):
            print(f"- {short} | L{level} x{n} | {text}")
        for (level, text), n in sorted((hb - ha).items()):
            print(f"+ {short} | L{level} x{n} | {text}")
        if a.get("title") != b.get("title"):
            print(f"T {short} | {a.get('title')!r} -> {b.get('title')!r}")
        if a.get("words") != b.get("words"):
            print(f"W {short} | {a.get('words')} -> {b.get('words')}")
        if ("error" in a) != ("error" in b):
            print(f"E {short} | {a.get('error')} -> {b.get('error')}")
        totals["headings before"] += sum(ha.values())
        totals["headings after"] += sum(hb.values())
        totals["lost"] += sum((ha - hb).values())
        totals["gained"] += sum((hb - ha).values())
        totals["words before"] += a.get("words", 0)
        totals["words after"] += b.get("words", 0)
        totals["cpu before"] += a.get("cpu", 0)
        totals["cpu after"] += b.get("cpu", 0)
    for key, value in totals.items():
        print(f"{key}: {round(value, 1)}", file=sys.stderr)


if __name__ == "__main__":
    main()
