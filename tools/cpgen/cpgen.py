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


def py_sbcs(codec, first=0x01, changes=None, remove=()):
    def read():
        return sources.patched(sources.python_decode(codec, singles=range(first, 0x100)),
                               changes, remove)
    return read


def glibc_sbcs(name, changes=None, remove=()):
    def read():
        return sources.patched(sources.glibc_decode(name, singles=range(0x01, 0x100)), changes,
                               remove)
    return read


def icu_sbcs(name, round_trip=False, changes=None, remove=()):
    def read():
        return sources.patched(sources.icu_decode(name, round_trip=round_trip), changes, remove)
    return read


def wine_sbcs(cp, changes=None, remove=()):
    def read():
        return sources.patched(sources.wine_round_trip(cp), changes, remove)
    return read


def wine_iso(cp):
    def read():
        return sources.wine_round_trip(cp, keep_c1=True)
    return read


def glibc_mbcs(name, leads, trails=range(0x40, 0x100)):
    def read():
        return sources.drop_fill(sources.glibc_decode(name, singles=range(0x01, 0x100),
                                                      leads=leads, trails=trails))
    return read


def py_mbcs(codec, leads, trails=range(0x40, 0x100), keep=None):
    def read():
        d = sources.drop_fill(sources.python_decode(codec, singles=range(0x01, 0x100),
                                                    leads=leads, trails=trails))
        return {c: u for c, u in d.items() if keep is None or keep(c)}
    return read


def icu_mbcs(name, leads, trails=range(0x40, 0x100), round_trip=False, remove=()):
    def read():
        d = sources.drop_fill(sources.icu_decode(name, singles=range(0x01, 0x100), leads=leads,
                                                 trails=trails, round_trip=round_trip))
        return sources.patched(d, remove=remove)
    return read


VENDOR = "Python %s, built from the vendor mapping file Microsoft published."
FILL = " Bytes Windows only fills (same-valued C1 controls, private use) are left unassigned."
ROT = " ICU's table is not used: it rotates the DOS controls 0x1A/0x1C/0x7F."
WINE = ("Windows' own table c_%d.nls (Debian package libwine), its round-trip pairs, without "
        "the bytes it fills with same-valued C1 controls or private-use code points.")
WINE_ISO = ("Windows' own table c_%d.nls (Debian package libwine), its round-trip pairs, "
            "without private-use fill; the C1 controls 0x80-0x9F are kept, as ISO 8859 "
            "assigns them.")
ICU_MS = "ICU %s, which equals Microsoft's table for this page (glibc and Python differ)."


def vendor(codec, extra=""):
    return VENDOR % codec + extra


# code page: (reader, note). A reader returns {code: unit}; special pages have their own builder.
PAGES = {
    37: (py_sbcs("cp037"), vendor("cp037", " Equals glibc IBM037 and ICU.")),
    437: (py_sbcs("cp437"), vendor("cp437", ROT)),
    500: (py_sbcs("cp500"), vendor("cp500")),
    708: (wine_sbcs(708), (WINE % 708) + " No other source has it: glibc's and ICU's ASMO-708 "
          "are ISO-8859-6."),
    720: (py_sbcs("cp720", remove=[0x80, 0x81, 0x84, 0x86, 0x8D, 0x8E, 0x8F, 0x90]),
          "Python cp720, which equals Windows' table; its same-valued C1 fills (80, 81, 84, 86, "
          "8D-90) are left unassigned."),
    737: (py_sbcs("cp737"), vendor("cp737", ROT)),
    775: (py_sbcs("cp775"), vendor("cp775", ROT)),
    850: (py_sbcs("cp850"), vendor("cp850", ROT)),
    852: (py_sbcs("cp852"), vendor("cp852", ROT)),
    855: (py_sbcs("cp855"), vendor("cp855", ROT)),
    857: (py_sbcs("cp857"), vendor("cp857", FILL)),
    858: (py_sbcs("cp858"), "Python cp858, which equals glibc IBM858 and Windows' table."),
    860: (py_sbcs("cp860"), vendor("cp860", ROT)),
    861: (py_sbcs("cp861"), vendor("cp861", ROT)),
    862: (py_sbcs("cp862"), vendor("cp862", ROT)),
    863: (py_sbcs("cp863"), vendor("cp863", ROT)),
    864: (py_sbcs("cp864"), vendor("cp864", " 0x25 is U+066A ARABIC PERCENT SIGN as in the "
                                   "vendor file (Windows' own table has U+0025), so the page is "
                                   "stored as not ASCII-compatible." + FILL)),
    865: (py_sbcs("cp865"), vendor("cp865", ROT)),
    866: (py_sbcs("cp866"), vendor("cp866", ROT)),
    869: (py_sbcs("cp869"), vendor("cp869", FILL)),
    870: (icu_sbcs("ibm-870_P100-1995"), ICU_MS % "ibm-870_P100-1995"),
    874: (py_sbcs("cp874"), vendor("cp874", FILL)),
    875: (py_sbcs("cp875"), vendor("cp875", " Seven bytes decode to U+001A; U+001A encodes to "
                                   "the first of them, 0x3F, as Windows does.")),
    1026: (py_sbcs("cp1026"), vendor("cp1026")),
    1047: (icu_sbcs("ibm-1047_P100-1995,swaplfnl"),
           "ICU ibm-1047 with LF and NL swapped (0x15 U+000A, 0x25 U+0085), as Microsoft's 1047 "
           "has them; equals Perl's cp1047."),
    1140: (py_sbcs("cp1140"), "Python cp1140, which equals ICU ibm-1140 and Microsoft's table."),
    1141: (icu_sbcs("ibm-1141_P100-1997"), ICU_MS % "ibm-1141_P100-1997"),
    1142: (icu_sbcs("ibm-1142_P100-1997"), ICU_MS % "ibm-1142_P100-1997"),
    1143: (icu_sbcs("ibm-1143_P100-1997"), ICU_MS % "ibm-1143_P100-1997"),
    1144: (icu_sbcs("ibm-1144_P100-1997"), ICU_MS % "ibm-1144_P100-1997"),
    1145: (icu_sbcs("ibm-1145_P100-1997"), ICU_MS % "ibm-1145_P100-1997"),
    1146: (icu_sbcs("ibm-1146_P100-1997"), ICU_MS % "ibm-1146_P100-1997"),
    1147: (icu_sbcs("ibm-1147_P100-1997"), ICU_MS % "ibm-1147_P100-1997"),
    1148: (icu_sbcs("ibm-1148_P100-1997"), ICU_MS % "ibm-1148_P100-1997"),
    1149: (icu_sbcs("ibm-1149_P100-1997"), ICU_MS % "ibm-1149_P100-1997"),
    1250: (py_sbcs("cp1250"), vendor("cp1250", FILL)),
    1251: (py_sbcs("cp1251"), vendor("cp1251", FILL)),
    1252: (py_sbcs("cp1252"), vendor("cp1252", " 0x81, 0x8D, 0x8F, 0x90 and 0x9D are "
                                     "unassigned. Also the data of 28591.")),
    1253: (py_sbcs("cp1253"), vendor("cp1253", FILL)),
    1254: (py_sbcs("cp1254"), vendor("cp1254", FILL)),
    1255: (py_sbcs("cp1255"), vendor("cp1255", " 0xCA is unassigned, as in the vendor file "
                                     "(Windows' own table has U+05BA)." + FILL)),
    1256: (py_sbcs("cp1256"), vendor("cp1256")),
    1257: (py_sbcs("cp1257"), vendor("cp1257", FILL)),
    1258: (py_sbcs("cp1258"), vendor("cp1258", " One byte, one code point: glibc's CP1258 "
                                     "composes and is not used." + FILL)),
    10000: (wine_sbcs(10000, changes={0xDB: 0x00A4}),
            (WINE % 10000) + " 0xDB is U+00A4 as in the vendor file ROMAN.TXT (Windows' table "
            "has the euro sign)."),
    10004: (wine_sbcs(10004, changes={0xA0: 0x00A0}),
            (WINE % 10004) + " Python's mac_arabic is Apple's table and differs. 0xA0 is "
            "U+00A0: the decoder's pre-pass folds 0x81 (NO-BREAK SPACE) onto 0xA0 and a raw 0xA0 "
            "onto 0x20, so this entry is how 0x81 decodes, and U+00A0 still encodes to 0x81 "
            "(the lower code)."),
    10005: (wine_sbcs(10005), WINE % 10005),
    10006: (wine_sbcs(10006), (WINE % 10006) + " Equals the vendor file GREEK.TXT."),
    10007: (wine_sbcs(10007), (WINE % 10007) + " Equals the vendor file CYRILLIC.TXT."),
    10010: (wine_sbcs(10010), WINE % 10010),
    10017: (glibc_sbcs("MAC-UK"), "glibc MAC-UK, which equals Windows' own table."),
    10021: (wine_sbcs(10021), (WINE % 10021) + " Its decode-only tone-mark variants are left "
            "out."),
    10029: (py_sbcs("mac_latin2"), vendor("mac_latin2")),
    10079: (wine_sbcs(10079), (WINE % 10079) + " Equals the vendor file ICELAND.TXT."),
    10081: (wine_sbcs(10081), (WINE % 10081) + " Equals the vendor file TURKISH.TXT."),
    10082: (wine_sbcs(10082), WINE % 10082),
    20105: (glibc_sbcs("ISO646-US", changes={0x24: 0x00A4, 0x7E: 0x203E, 0x7F: 0x2207}),
            "glibc ISO646-US with the IRV differences of Microsoft's table: 0x24 U+00A4, "
            "0x7E U+203E, 0x7F U+2207."),
    20106: (glibc_sbcs("DIN_66003"), "glibc DIN_66003, which equals Microsoft's table."),
    20107: (glibc_sbcs("SEN_850200_C"), "glibc SEN_850200_C, which equals Microsoft's table "
            "(SEN_850200_B differs)."),
    20108: (glibc_sbcs("NS_4551-2"), "glibc NS_4551-2, which equals Microsoft's table "
            "(NS_4551-1 differs)."),
    20261: (glibc_sbcs("T.61-8BIT"), "glibc T.61-8BIT, its single bytes, read one byte at a "
            "time. The accent-prefix pairs are not single bytes and are left out. Also the data "
            "of 20269."),
    20273: (icu_sbcs("ibm-273_P100-1995"), ICU_MS % "ibm-273_P100-1995"),
    20277: (icu_sbcs("ibm-277_P100-1995"), ICU_MS % "ibm-277_P100-1995"),
    20278: (icu_sbcs("ibm-278_P100-1995"), ICU_MS % "ibm-278_P100-1995"),
    20280: (icu_sbcs("ibm-280_P100-1995"), ICU_MS % "ibm-280_P100-1995"),
    20284: (icu_sbcs("ibm-284_P100-1995"), ICU_MS % "ibm-284_P100-1995"),
    20285: (icu_sbcs("ibm-285_P100-1995"), ICU_MS % "ibm-285_P100-1995"),
    20290: (icu_sbcs("ibm-290_P100-1995"), ICU_MS % "ibm-290_P100-1995"),
    20297: (icu_sbcs("ibm-297_P100-1995"), ICU_MS % "ibm-297_P100-1995"),
    20420: (icu_sbcs("ibm-420_X120-1999"), "ICU ibm-420_X120-1999, the closest local source; "
            "Microsoft maps Arabic letters to presentation forms instead, which no source here "
            "provides."),
    20423: (glibc_sbcs("IBM423", changes={0x6A: 0x007C, 0x74: 0x00A0, 0xCA: 0x00AD, 0xAF: 0x03C3,
                                          0xBA: 0x03C2, 0xCC: 0x00E2}),
            "glibc IBM423 with Microsoft's six differences: 6A U+007C, 74 U+00A0, CA U+00AD, "
            "AF U+03C3 and BA U+03C2 swapped, CC U+00E2."),
    20424: (icu_sbcs("ibm-424_P100-1995"), ICU_MS % "ibm-424_P100-1995"),
    20838: (icu_sbcs("ibm-838_P100-1995", round_trip=True),
            "ICU ibm-838_P100-1995, round-trip pairs only (its duplicate tone marks are "
            "decode-only), which equals Microsoft's table."),
    20866: (py_sbcs("koi8_r"), "Python koi8_r; every source agrees."),
    20871: (icu_sbcs("ibm-871_P100-1995"), ICU_MS % "ibm-871_P100-1995"),
    20880: (glibc_sbcs("IBM880", changes={0x41: 0x00A0, 0x45: 0x0454, 0x55: 0x045E, 0x64: 0x0404,
                                          0x73: 0x00AD, 0x74: 0x040E, 0x79: 0x0060, 0xA1: 0x007E,
                                          0xC0: 0x007B, 0xD0: 0x007D, 0x6A: 0x007C}),
            "glibc IBM880 with Microsoft's eleven differences (41, 45, 55, 64, 73, 74, 79, A1, "
            "C0, D0 added, 6A U+007C)."),
    20905: (glibc_sbcs("IBM905", changes={0x41: 0x00A0, 0xB7: 0x00B7, 0x9D: 0x00B8, 0xB0: 0x02D9}),
            "glibc IBM905 with Microsoft's four differences (41 U+00A0, B7 U+00B7, 9D U+00B8, "
            "B0 U+02D9)."),
    20924: (icu_sbcs("ibm-1047_P100-1995,swaplfnl",
                     changes={0x4A: 0x00DD, 0xB0: 0x00A2, 0xBA: 0x00AC, 0x6A: 0x0160, 0x9D: 0x017E,
                              0x9F: 0x20AC, 0xB7: 0x0152, 0xB8: 0x0153, 0xBB: 0x0161,
                              0xBE: 0x017D}, remove=[0xB9]),
            "No source on this machine: derived from its definition, IBM CCSID 924 (Latin-9 "
            "EBCDIC), as 1047 (with Microsoft's LF/NL order) and the ten changes 4A, 6A, 9D, "
            "9F, B0, B7, B8, BA, BB, BE; 0xB9 is left unassigned as in Microsoft's table."),
    21025: (icu_sbcs("ibm-1025_P100-1995"), ICU_MS % "ibm-1025_P100-1995"),
    21866: (py_sbcs("koi8_u", changes={0xAE: 0x045E, 0xBE: 0x040E}),
            "Python koi8_u with Microsoft's 0xAE U+045E and 0xBE U+040E."),
    28592: (wine_iso(28592), WINE_ISO % 28592),
    28593: (wine_iso(28593), WINE_ISO % 28593),
    28594: (wine_iso(28594), WINE_ISO % 28594),
    28595: (wine_iso(28595), WINE_ISO % 28595),
    28596: (wine_iso(28596), WINE_ISO % 28596),
    28597: (wine_iso(28597), (WINE_ISO % 28597) + " This is ISO 8859-7:1987 (A1 U+02BD, A2 U+02BC)."),
    28598: (wine_iso(28598), (WINE_ISO % 28598) + " 0xAF is U+203E; 0xFD and 0xFE are unassigned."),
    28599: (wine_iso(28599), WINE_ISO % 28599),
    28603: (wine_iso(28603), WINE_ISO % 28603),
    28605: (wine_iso(28605), WINE_ISO % 28605),
    38598: (wine_iso(28598), "The same data as 28598 (Windows' table c_28598.nls, round-trip "
            "pairs, without private-use fill), as Microsoft's 38598 is."),
    932: (glibc_mbcs("CP932", SJIS_LEADS),
          "glibc CP932 without its private-use fill: the vendor mapping file CP932.TXT exactly "
          "(191 singles, 7724 pairs). The 373 NEC-selected IBM kanji decode from both their "
          "ED/EE and their FA-FC codes and encode to FA-FC, as Windows does."),
    936: (glibc_mbcs("CP936", GBK_LEADS),
          "glibc CP936 without private-use fill: the vendor mapping file CP936.TXT (0x80 is the "
          "euro sign). Also the data of 51936."),
    949: (py_mbcs("cp949", GBK_LEADS, range(0x41, 0xFF)),
          "Python cp949 (equals glibc CP949 and the vendor mapping file)."),
    950: (icu_mbcs("windows-950-2000", GBK_LEADS, remove=[0x80, 0xFF]),
          "ICU windows-950-2000 without private use and the singles 0x80 and 0xFF: the vendor "
          "mapping file CP950.TXT (with F9D6-F9FE and A3E1, the euro). U+2550, U+255E, U+2561 "
          "and U+256A encode to F9F9, F9E9, F9EB, F9EA and U+5341, U+5345 to A451, A4CA, as "
          "Windows, glibc, ICU and Python do (their other codes A2A4-A2A7, A2CC, A2CE still "
          "decode)."),
    1361: (lambda: {c: u for c, u in sources.wine_round_trip(1361).items()},
           (WINE % 1361) + " No other source maps its jamo-only codes to conjoining jamo as "
           "Windows does."),
    51932: (icu_mbcs("euc-jp-2007", [0x8E] + list(range(0xA1, 0xFF)), range(0xA1, 0xFF),
                     round_trip=True),
            "ICU euc-jp-2007, round-trip pairs only, without C1 and private use: Microsoft's "
            "51932 without its fillers. Three-byte JIS X 0212 sequences (0x8F) are not stored."),
    51949: (py_mbcs("cp949", range(0xA1, 0xFF), range(0xA1, 0xFF),
                    keep=lambda c: c < 0x100 or (c & 0xFF) >= 0xA1),
            "Python cp949 restricted to ASCII and A1-FE x A1-FE (KS X 1001 with A2E6 and A2E7), "
            "as Microsoft's 51949 is without its fillers. 0xB4D3 is U+B2D2 as in every source "
            "here and in Windows' 949; the one published dump with U+B2D6 is not followed."),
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


# Pages where a character has several codes and Windows encodes it to one that is not the lowest
# (the one the packed format's encoder takes): 932's NEC-selected IBM kanji go to FA-FC, 950's
# box drawing to F9xx and U+5341, U+5345 to A451, A4CA. Stored as a difference record that the
# loader applies to the encoder after the table.
PREFERENCE_PAGES = (932, 950)
PREFERENCE_NOTE = (" Where a character has several codes, it encodes to the one Windows' own "
                   "table c_%d.nls encodes it to (%d characters): a difference record applied "
                   "to the encoder after loading.")


def encoder_preference(cp):
    decode = PAGES[cp][0]()
    lists = reverse_lists(decode, is_ascii_compatible(decode))
    nls = sources.WineNls(os.path.join(sources.wine_nls_dir(), "c_%d.nls" % cp))
    pairs = []
    for u, codes in sorted(lists.items()):
        want = nls.encode[u]
        if len(codes) > 1 and want != codes[0] and want in codes:
            pairs.append((want, u))
    out = bytearray(b"ad")
    out += b"\0\0"  # no removals
    out.append(0)  # no single-byte replacements
    for code, u in pairs:
        out += struct.pack(">H", code) + struct.pack("<H", u)
    out += b"\0\0"
    return bytes(out), len(pairs)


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


def cpp_body(text):
    lines = [text[i:i + 96] for i in range(0, len(text), 96)]
    return "\n".join('    "%s"' % line for line in lines)


def cpp_for(cp, text, preference=None):
    body = cpp_body(text)
    note = note_of(cp)
    if preference:
        note += PREFERENCE_NOTE % (cp, preference[1])
    wrapped, line = [], "//"
    for word in note.split():
        if len(line) + 1 + len(word) > 100:
            wrapped.append(line)
            line = "//"
        line += " " + word
    wrapped.append(line)
    extra = ""
    if preference:
        extra = "\nextern const char kPreferCp%d[] =\n%s;\n" % (
            cp, cpp_body(packed_text(preference[0])))
    return ("// Code page %d, generated by tools/cpgen/cpgen.py. Do not edit.\n%s\n"
            '#include "charset/tables/PackedTables.h"\n\nnamespace quorvan {\n\n'
            "extern const char kPackedCp%d[] =\n%s;\n%s\n}  // namespace quorvan\n"
            % (cp, "\n".join(wrapped), cp, body, extra))


def index_cpp(cps):
    decls = "\n".join("extern const char kPackedCp%d[];" % cp for cp in cps)
    decls += "\n" + "\n".join("extern const char kPreferCp%d[];" % cp for cp in PREFERENCE_PAGES)
    cases = "\n".join("        case %d: return kPackedCp%d;" % (cp, cp) for cp in cps)
    prefer = "\n".join("        case %d: return kPreferCp%d;" % (cp, cp) for cp in PREFERENCE_PAGES)
    return ("// The index of the stored code page tables, generated by tools/cpgen/cpgen.py. "
            "Do not edit.\n"
            '#include "charset/tables/PackedTables.h"\n\nnamespace quorvan {\n\n%s\n\n'
            "const char* packedCodePageText(uint32_t codePage) {\n"
            "    switch (codePage) {\n%s\n        default: return nullptr;\n    }\n}\n\n"
            "const char* packedEncoderPreference(uint32_t codePage) {\n"
            "    switch (codePage) {\n%s\n        default: return nullptr;\n    }\n}\n\n"
            "}  // namespace quorvan\n"
            % (decls, cases, prefer))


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
        pref = encoder_preference(cp) if cp in PREFERENCE_PAGES else None
        files["cp%d.cpp" % cp] = cpp_for(cp, packed_text(table_data(cp)), pref)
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
