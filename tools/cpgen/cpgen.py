#!/usr/bin/env python3
"""Generates the stored code page tables from published mappings.

Usage: cpgen.py [--out DIR] [--check] [CODEPAGE ...]   (default: every page it knows)

For each code page it reads the mapping from the source named in PAGES (Python's codecs, glibc
iconv, or a Windows-format c_NNN.nls table), packs it into the table text format the library
loads, and writes DIR/cpNNNN.cpp, plus DIR/PackedTables.cpp, the index of every stored text.
With --check it writes nothing and exits 1 when a file would change. Output is deterministic.

Table data: byte 0 'a' (bytes 0x00-0x7F are ASCII and not listed) or 'x'; byte 1 'u' (full
table) or 'd' (difference record). A full body holds single-byte records (byte delta, unit
delta LE16) ended by 0, then double-byte records (code delta LE16, unit delta LE16) ended by 0 0.
Large data is stored as 'c' + base64(magic, length, bzip2 stream), small data as 'x' + base64.
"""

import argparse
import base64
import bz2
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sources  # noqa: E402

MAGIC = 0xB394A7E1
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEFAULT_OUT = os.path.join(ROOT, "src", "charset", "tables")

SJIS_LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
GBK_LEADS = list(range(0x81, 0xFF))


def py_sbcs(codec, first=0x01):
    def read():
        return sources.python_decode(codec, singles=range(first, 0x100))
    return read


def glibc_mbcs(name, leads, trails=range(0x40, 0x100)):
    def read():
        return sources.drop_fill(sources.glibc_decode(name, singles=range(0x01, 0x100),
                                                      leads=leads, trails=trails))
    return read


def wine_sbcs(cp):
    def read():
        nls = sources.WineNls(os.path.join(sources.wine_nls_dir(), "c_%d.nls" % cp))
        return {c: u for c, u in sources.drop_fill(nls.round_trip()).items() if c}
    return read


def py_mbcs(codec, leads, trails=range(0x40, 0x100)):
    def read():
        return sources.drop_fill(sources.python_decode(codec, singles=range(0x01, 0x100),
                                                       leads=leads, trails=trails))
    return read


# code page: (reader, note). A reader returns {code: unit}; special pages have their own builder.
PAGES = {
    37: (py_sbcs("cp037"), "Python cp037 (the vendor mapping file); equals glibc IBM037."),
    437: (py_sbcs("cp437"), "Python cp437 (the vendor mapping file). ICU's table is not used: it "
          "rotates the DOS controls 0x1A/0x1C/0x7F."),
    932: (glibc_mbcs("CP932", SJIS_LEADS),
          "glibc CP932 without its private-use fill: the vendor mapping file CP932.TXT exactly "
          "(191 singles, 7724 pairs). Where a character has several codes the encoder takes the "
          "first listed, the lowest: so the 373 NEC-selected IBM kanji encode to their ED/EE "
          "codes, where Windows picks FA-FC; both decode to the same character."),
    936: (glibc_mbcs("CP936", GBK_LEADS),
          "glibc CP936 without private-use fill: the vendor mapping file CP936.TXT (0x80 is the "
          "euro sign)."),
    949: (py_mbcs("cp949", GBK_LEADS, range(0x41, 0xFF)),
          "Python cp949 (equals glibc CP949 and the vendor mapping file)."),
    10004: (wine_sbcs(10004), "Windows' own table c_10004.nls (Debian package libwine), round-trip "
            "pairs only, without its private-use fills (the right-to-left copies of ASCII "
            "punctuation). Python's mac_arabic is Apple's table and differs."),
    1251: (py_sbcs("cp1251"), "Python cp1251 (the vendor mapping file); 0x98 is unassigned."),
    1252: (py_sbcs("cp1252"), "Python cp1252 (the vendor mapping file); 0x81, 0x8D, 0x8F, 0x90 "
           "and 0x9D are unassigned. Also the data of 28591."),
}

SPECIAL_NOTES = {
    20127: "Hand-made: ASCII with the single one-way pair U+00A0 -> 0x20; stored plain.",
    10001: "Windows' own table c_10001.nls (Debian package libwine), stored as the difference "
           "from 932: units whose codes differ are removed and given Windows' encode target. "
           "Decoding is the reverse of the resulting encoder, so only round-trip pairs decode; "
           "Windows' 479 decode-only entries are left out, as are its private-use fills.",
}


def is_ascii_compatible(decode):
    return all(decode.get(b) == b for b in range(0x01, 0x80))


def full_table(decode, ascii_flag=None):
    if ascii_flag is None:
        ascii_flag = is_ascii_compatible(decode)
    singles = sorted(c for c in decode if 0 < c < 0x100 and not (ascii_flag and c < 0x80))
    doubles = sorted(c for c in decode if c >= 0x100)
    out = bytearray(b"a" if ascii_flag else b"x")
    out += b"u"
    prev_b = prev_u = 0
    for c in singles:
        out.append((c - prev_b) & 0xFF)
        out += struct.pack("<H", (decode[c] - prev_u) & 0xFFFF)
        prev_b, prev_u = c, decode[c]
    out.append(0)
    prev_c = prev_u = 0
    for c in doubles:
        out += struct.pack("<H", (c - prev_c) & 0xFFFF)
        out += struct.pack("<H", (decode[c] - prev_u) & 0xFFFF)
        prev_c, prev_u = c, decode[c]
    out += b"\0\0"
    return bytes(out)


def reverse_lists(decode, ascii_flag):
    """unit -> codes in the order the loader inserts them (singles, then pairs, ascending)."""
    lists = {}
    for c in sorted(c for c in decode if 0 < c < 0x100 and not (ascii_flag and c < 0x80)):
        lists.setdefault(decode[c], []).append(c)
    for c in sorted(c for c in decode if c >= 0x100):
        lists.setdefault(decode[c], []).append(c)
    return lists


def mac_japanese():
    base = PAGES[932][0]()
    nls = sources.WineNls(os.path.join(sources.wine_nls_dir(), "c_10001.nls"))
    want = sources.drop_fill(nls.round_trip())
    want = {c: u for c, u in want.items() if c >= 0x80}  # ASCII stays as in 932
    base_lists = reverse_lists(base, True)
    want_lists = {}
    for c, u in want.items():
        want_lists.setdefault(u, []).append(c)
    removals, singles, doubles = [], [], []
    for u in sorted(set(base_lists) | set(want_lists)):
        target = want_lists.get(u)
        if target is not None:
            target = sorted(target)
        if base_lists.get(u) == target:
            continue
        if target is None:
            removals.append(u)
            continue
        # A replacement keeps one code per unit: the one Windows encodes to.
        code = nls.encode[u]
        if code not in target:
            code = target[0]
        (singles if code < 0x100 else doubles).append((code, u))
    out = bytearray(b"ad")
    for u in removals:
        out += struct.pack("<H", u)
    out += b"\0\0"
    for code, u in singles:
        out.append(code)
        out += struct.pack("<H", u)
    out.append(0)
    for code, u in doubles:
        out += struct.pack(">H", code) + struct.pack("<H", u)
    out += b"\0\0"
    return bytes(out)


def table_data(cp):
    if cp == 20127:
        return b"au" + bytes([0x20]) + struct.pack("<H", 0xA0) + b"\0" + b"\0\0"
    if cp == 10001:
        return mac_japanese()
    return full_table(PAGES[cp][0]())


def packed_text(data):
    if len(data) <= 64:
        return "x" + base64.b64encode(data).decode()
    block = struct.pack("<II", MAGIC, len(data)) + bz2.compress(data, 9)
    return "c" + base64.b64encode(block).decode()


def note_of(cp):
    return SPECIAL_NOTES.get(cp) or PAGES[cp][1]


def cpp_for(cp, text):
    lines = [text[i:i + 96] for i in range(0, len(text), 96)]
    body = "\n".join('    "%s"' % line for line in lines)
    note = note_of(cp)
    wrapped, line = [], "//"
    for word in note.split():
        if len(line) + 1 + len(word) > 100:
            wrapped.append(line)
            line = "//"
        line += " " + word
    wrapped.append(line)
    return ("// Code page %d, generated by tools/cpgen/cpgen.py. Do not edit.\n%s\n"
            '#include "charset/tables/PackedTables.h"\n\n'
            "extern const char kPackedCp%d[] =\n%s;\n" % (cp, "\n".join(wrapped), cp, body))


def index_cpp(cps):
    decls = "\n".join("extern const char kPackedCp%d[];" % cp for cp in cps)
    cases = "\n".join("        case %d: return kPackedCp%d;" % (cp, cp) for cp in cps)
    return ("// The index of the stored code page tables, generated by tools/cpgen/cpgen.py. "
            "Do not edit.\n"
            '#include "charset/tables/PackedTables.h"\n\n%s\n\n'
            "const char* packedCodePageText(uint32_t codePage) {\n"
            "    switch (codePage) {\n%s\n        default: return nullptr;\n    }\n}\n"
            % (decls, cases))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("pages", nargs="*", type=int)
    args = ap.parse_args()
    every = sorted(set(PAGES) | set(SPECIAL_NOTES))
    pages = args.pages or every
    files = {}
    for cp in pages:
        files["cp%d.cpp" % cp] = cpp_for(cp, packed_text(table_data(cp)))
    files["PackedTables.cpp"] = index_cpp(every)
    changed = []
    for name, text in files.items():
        path = os.path.join(args.out, name)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            changed.append(name)
            if not args.check:
                with open(path, "w") as f:
                    f.write(text)
    if args.check and changed:
        print("cpgen: out of date: " + " ".join(changed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
