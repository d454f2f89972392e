#!/usr/bin/env python3
# Writes a Word 97 .doc (OLE2 container, 512-byte sectors) of about SIZE_MIB, which antiword and
# catdoc read without a complaint: for bench/converter_memory.sh.
# usage: large_doc.py OUT SIZE_MIB TEXT_MIB [formatted]
#   TEXT_MIB: how much of it is text (8-bit pieces); the rest is a filler stream.
#   formatted: every paragraph gets paragraph and character properties of its own.
import struct
import sys

SECTOR = 512
FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC
NOSTREAM = 0xFFFFFFFF

out_path = sys.argv[1]
size = int(float(sys.argv[2]) * (1 << 20))
text_bytes = int(float(sys.argv[3]) * (1 << 20))

line = b"The quick brown fox jumps over the lazy dog while the converter reads on.\r"
n_lines = max(1, text_bytes // len(line))
text_len = n_lines * len(line)

formatted = len(sys.argv) > 4 and sys.argv[4] == "formatted"
FIB_LEN = 0x384
text_start = 0x400
text_end = text_start + text_len
fkp_start = (text_end + 511) // 512 * 512


def fkps(runs_per_page, bx_size, props_of, first_pn):
    # Pages of formatted runs, one run per paragraph, and their bin table.
    pages, bte_fc, bte_pn = [], [], []
    for first in range(0, n_lines, runs_per_page):
        n = min(runs_per_page, n_lines - first)
        page = bytearray(512)
        fcs = [text_start + (first + k) * len(line) for k in range(n + 1)]
        struct.pack_into("<%dI" % (n + 1), page, 0, *fcs)
        at = 511
        for k in range(n):
            props = props_of(first + k)
            at = (at - len(props)) // 2 * 2
            page[at : at + len(props)] = props
            page[(n + 1) * 4 + k * bx_size] = at // 2
        page[511] = n
        bte_fc.append(fcs[0])
        bte_pn.append(first_pn + len(pages))
        pages.append(bytes(page))
    bte_fc.append(text_end)
    return b"".join(pages), struct.pack("<%dI" % len(bte_fc), *bte_fc) + struct.pack(
        "<%dI" % len(bte_pn), *bte_pn
    )


papx_pages = chpx_pages = bte_papx = bte_chpx = b""
if formatted:
    # istd 0 and a left indent of its own; a font size of its own.
    papx_pages, bte_papx = fkps(
        18, 13, lambda i: bytes([0, 3]) + struct.pack("<HHH", 0, 0x840F, i % 1440), fkp_start // 512
    )
    chpx_pages, bte_chpx = fkps(
        40, 1, lambda i: bytes([4]) + struct.pack("<HH", 0x4A43, 16 + i % 64),
        (fkp_start + len(papx_pages)) // 512,
    )
word_len = fkp_start + len(papx_pages) + len(chpx_pages)


def sectors(n):
    return (n + SECTOR - 1) // SECTOR


# Table stream: the piece table, padded past the mini-stream cutoff.
cps = struct.pack("<II", 0, text_len)
pcd = struct.pack("<HIH", 0, (text_start * 2) | 0x40000000, 0)
plcpcd = cps + pcd
clx = bytes([0x02]) + struct.pack("<I", len(plcpcd)) + plcpcd
# A style sheet without styles: antiword reads one whatever the FIB says.
stshf = struct.pack("<H", 18) + struct.pack("<HHHHHH3H", 0, 10, 0, 0, 0, 0, 0, 0, 0)[:18]
table = clx + stshf + bte_papx + bte_chpx
table += b"\0" * max(0, 4096 - len(table))

# FIB
fib = bytearray(FIB_LEN)
struct.pack_into("<HHHH", fib, 0, 0xA5EC, 0x00C1, 0, 0x0409)
struct.pack_into("<H", fib, 0x0A, 0x0200 | 0x1000)  # 1Table, fExtChar
struct.pack_into("<H", fib, 0x0C, 0x00BF)
struct.pack_into("<II", fib, 0x18, text_start, text_end)
struct.pack_into("<H", fib, 0x20, 14)
struct.pack_into("<H", fib, 0x3E, 22)
struct.pack_into("<I", fib, 0x40, word_len)  # cbMac
struct.pack_into("<I", fib, 0x4C, text_len)  # ccpText
struct.pack_into("<H", fib, 0x98, 0x5D)
struct.pack_into("<II", fib, 0x9A + 33 * 8, 0, len(clx))  # fcClx, lcbClx
struct.pack_into("<II", fib, 0x9A + 1 * 8, len(clx), len(stshf))  # fcStshf, lcbStshf
if formatted:
    at = len(clx) + len(stshf)
    struct.pack_into("<II", fib, 0x9A + 13 * 8, at, len(bte_papx))  # PlcfBtePapx
    struct.pack_into("<II", fib, 0x9A + 12 * 8, at + len(bte_papx), len(bte_chpx))  # PlcfBteChpx

filler_len = max(0, size - word_len - len(table) - size // 128)
streams = [("WordDocument", word_len), ("1Table", len(table))]
if filler_len:
    streams.append(("Data", filler_len))

n_stream_sectors = sum(sectors(n) for _, n in streams)
n_fat = n_difat = 0
while True:
    total = n_fat + n_difat + 1 + n_stream_sectors
    need_fat = (total + 127) // 128
    need_difat = max(0, (need_fat - 109 + 126) // 127)
    if (need_fat, need_difat) == (n_fat, n_difat):
        break
    n_fat, n_difat = need_fat, need_difat

fat = [FREE] * (n_fat * 128)
for i in range(n_fat):
    fat[i] = FATSECT
for i in range(n_difat):
    fat[n_fat + i] = DIFSECT
dir_sector = n_fat + n_difat
fat[dir_sector] = END
starts = []
at = dir_sector + 1
for _, n in streams:
    k = sectors(n)
    starts.append(at)
    for j in range(k):
        fat[at + j] = at + j + 1 if j + 1 < k else END
    at += k

header = bytearray(SECTOR)
header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
struct.pack_into("<I", header, 0x2C, n_fat)
struct.pack_into("<I", header, 0x30, dir_sector)
struct.pack_into("<I", header, 0x38, 4096)
struct.pack_into("<III", header, 0x3C, END, 0, n_difat and n_fat or END)
struct.pack_into("<I", header, 0x48, n_difat)
for i in range(109):
    struct.pack_into("<I", header, 0x4C + 4 * i, i if i < n_fat else FREE)


def entry(name, kind, left, right, child, start, length):
    e = bytearray(128)
    raw = name.encode("utf-16le")
    e[: len(raw)] = raw
    struct.pack_into("<HBB", e, 0x40, len(raw) + 2, kind, 1)
    struct.pack_into("<III", e, 0x44, left, right, child)
    struct.pack_into("<II", e, 0x74, start, length)
    return bytes(e)


# Root's child is WordDocument; the shorter names hang to its left.
entries = [entry("Root Entry", 5, NOSTREAM, NOSTREAM, 1, END, 0)]
entries.append(entry("WordDocument", 2, 2, NOSTREAM, NOSTREAM, starts[0], word_len))
data_id = 3 if filler_len else NOSTREAM
entries.append(entry("1Table", 2, data_id, NOSTREAM, NOSTREAM, starts[1], len(table)))
if filler_len:
    entries.append(entry("Data", 2, NOSTREAM, NOSTREAM, NOSTREAM, starts[2], filler_len))
while len(entries) < 4:
    entries.append(entry("", 0, NOSTREAM, NOSTREAM, NOSTREAM, END, 0))


def pad(b):
    return b + b"\0" * (-len(b) % SECTOR)


with open(out_path, "wb") as f:
    f.write(header)
    f.write(b"".join(struct.pack("<I", v) for v in fat))
    rest = list(range(109, n_fat))
    for i in range(n_difat):
        chunk = rest[i * 127 : (i + 1) * 127]
        chunk += [FREE] * (127 - len(chunk))
        nxt = n_fat + i + 1 if i + 1 < n_difat else END
        f.write(b"".join(struct.pack("<I", v) for v in chunk + [nxt]))
    f.write(b"".join(entries))
    f.write(pad(bytes(fib) + b"\0" * (text_start - FIB_LEN)))
    block = line * ((4 << 20) // len(line))
    left = text_len
    while left:
        piece = block[: min(left, len(block))]
        f.write(piece)
        left -= len(piece)
    f.write(b"\0" * (fkp_start - text_end))
    f.write(papx_pages + chpx_pages)
    f.write(b"\0" * (-word_len % SECTOR))
    f.write(pad(table))
    zeros = b"\0" * (4 << 20)
    left = filler_len
    while left:
        n = min(left, len(zeros))
        f.write(zeros[:n])
        left -= n
    f.write(b"\0" * (-filler_len % SECTOR))
