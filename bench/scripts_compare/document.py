"""A source text read into blocks, and the words a listener should hear from it.

The texts' markup, one block a line:
  # title / ## section      headings
  - item                    a list item
  | a | b | c |             a table row
  === columns / === end     paragraphs set in two columns
  a line ending in " \\"    the paragraph goes on after a forced line break
  any other line            a paragraph
"""

import re
import unicodedata
from dataclasses import dataclass


@dataclass
class Block:
    kind: str  # h1, h2, p, list, table, columns
    lines: list  # p: its lines (forced breaks between them); list: items; table: rows of
    # cells; columns: paragraphs (each a list of lines); headings: one line


def read_blocks(text: str) -> list[Block]:
    blocks: list[Block] = []
    in_columns = False
    pending: list[str] = []  # lines of a paragraph broken by " \"
    for raw in text.splitlines():
        line = raw.strip()
        if not line:
            continue
        if pending or not line.startswith(("#", "-", "|", "===")):
            if line.endswith(" \\"):
                pending.append(line[:-2].rstrip())
                continue
            paragraph = pending + [line]
            pending = []
            if in_columns:
                blocks[-1].lines.append(paragraph)
            else:
                blocks.append(Block("p", paragraph))
        elif line == "=== columns":
            blocks.append(Block("columns", []))
            in_columns = True
        elif line == "=== end":
            in_columns = False
        elif line.startswith("## "):
            blocks.append(Block("h2", [line[3:]]))
        elif line.startswith("# "):
            blocks.append(Block("h1", [line[2:]]))
        elif line.startswith("- "):
            if not blocks or blocks[-1].kind != "list":
                blocks.append(Block("list", []))
            blocks[-1].lines.append(line[2:])
        elif line.startswith("|"):
            if not blocks or blocks[-1].kind != "table":
                blocks.append(Block("table", []))
            blocks[-1].lines.append([c.strip() for c in line.strip("|").split("|")])
    return blocks


def plain_text(blocks: list[Block]) -> str:
    """The text in reading order, one entry a line: what a listener should hear."""
    return "".join(e["text"] + "\n" for e in entries(blocks))


def entries(blocks: list[Block]) -> list[dict]:
    """The text in reading order as entries of a kind: h1, h2, p, item, row; each is heard
    apart from the next (a heading, a list item, a table row and a paragraph stand alone)."""
    out = []
    for b in blocks:
        if b.kind in ("h1", "h2"):
            out.append({"kind": b.kind, "text": b.lines[0]})
        elif b.kind == "p":
            out.append({"kind": "p", "text": " ".join(b.lines)})
        elif b.kind == "list":
            out.extend({"kind": "item", "text": x} for x in b.lines)
        elif b.kind == "table":
            out.extend({"kind": "row", "text": " ".join(r)} for r in b.lines)
        elif b.kind == "columns":
            out.extend({"kind": "p", "text": " ".join(p)} for p in b.lines)
    return out


# Word ends lose what is no letter, mark or digit (quotes, stops, brackets, the danda, ...).
def _kept(c: str) -> bool:
    return unicodedata.category(c)[0] in "LMN"


# Format characters no listener hears and no producer keeps alike: bidi controls, the BOM, the
# soft hyphen, and the joining controls that only shape a word (the zero-width non-joiner and
# joiner of Persian and Sinhala, the Mongolian vowel separator). A word torn at one still
# counts as torn: the space or the order change is what is heard.
_INVISIBLE = dict.fromkeys(map(ord, "\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067"
                               "\u2068\u2069\ufeff\u00ad\u200c\u200d\u180e"), None)
# The same, keeping the joining controls: where a non-joiner stands is heard in how a word is
# split into its parts.
_INVISIBLE_BUT_JOINERS = {k: v for k, v in _INVISIBLE.items() if k not in (0x200C, 0x200D)}


def _strip(word: str) -> str:
    start, end = 0, len(word)
    while start < end and not _kept(word[start]):
        start += 1
    while end > start and not _kept(word[end - 1]):
        end -= 1
    return word[start:end]


_break_iterators = {}

# Stops that end a sentence in the corpus's scripts.
SENTENCE_STOPS = set(".!?。！？؟۔।॥။።܀།។։")


def tokens(text: str, spaceless: bool, locale: str = "",
           keep_joiners: bool = False) -> list[tuple[str, str]]:
    """NFC words, each with what follows it up to the next word: by ICU's word boundaries for
    scripts written without spaces, else by white space; punctuation stripped at word ends (it
    goes to the text after the word). keep_joiners keeps ZWNJ and ZWJ in the words."""
    table = _INVISIBLE_BUT_JOINERS if keep_joiners else _INVISIBLE
    text = unicodedata.normalize("NFC", text.translate(table))
    out: list[list[str]] = []
    lead = ""

    def add(piece: str) -> None:
        nonlocal lead
        w = _strip(piece)
        if not w:
            if out:
                out[-1][1] += piece
            else:
                lead += piece
            return
        at = piece.index(w)
        if out:
            out[-1][1] += piece[:at]
        out.append([w, piece[at + len(w):]])

    if not spaceless:
        for m in re.finditer(r"\S+|\s+", text):
            add(m.group())
        return [(w, tail) for w, tail in out]
    import icu  # python3-icu

    key = locale or "root"
    if key not in _break_iterators:
        _break_iterators[key] = icu.BreakIterator.createWordInstance(icu.Locale(key))
    bi = _break_iterators[key]
    bi.setText(text)
    # ICU boundaries are UTF-16 offsets: walk them over a UTF-16 copy.
    u16 = text.encode("utf-16-le")
    start = bi.first()
    for end in bi:
        add(u16[start * 2:end * 2].decode("utf-16-le"))
        start = end
    return [(w, tail) for w, tail in out]


def words(text: str, spaceless: bool, locale: str = "") -> list[str]:
    return [w for w, _ in tokens(text, spaceless, locale)]
