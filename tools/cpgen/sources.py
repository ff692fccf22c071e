"""Readers of the published code page mappings this machine provides.

Each reader returns a decode map {code: unit}, where code is a byte value (0-255) for a single
byte or (lead << 8 | trail) for a pair, and unit a UTF-16 code unit. Only mappings to exactly one
code unit are kept, and only strict decodes (no substitution characters).
"""

import codecs
import ctypes
import ctypes.util
import os
import struct

PUA = range(0xE000, 0xF900)


def _one_unit(text):
    if len(text) != 1:
        return None
    cp = ord(text)
    return cp if cp < 0x10000 else None


def python_decode(codec, singles=range(0x80, 0x100), leads=(), trails=range(0x40, 0x100)):
    """Python's codecs, byte by byte and pair by pair, strict."""
    dec = codecs.getdecoder(codec)
    out = {}
    for b in singles:
        try:
            u = _one_unit(dec(bytes([b]), "strict")[0])
        except UnicodeDecodeError:
            continue
        if u is not None:
            out[b] = u
    for lead in leads:
        for t in trails:
            try:
                u = _one_unit(dec(bytes([lead, t]), "strict")[0])
            except UnicodeDecodeError:
                continue
            if u is not None:
                out[lead << 8 | t] = u
    return out


class _Iconv:
    def __init__(self):
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self.open = libc.iconv_open
        self.open.restype = ctypes.c_void_p
        self.open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self.conv = libc.iconv
        self.conv.restype = ctypes.c_size_t
        self.conv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                              ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                              ctypes.POINTER(ctypes.c_size_t)]
        self.close = libc.iconv_close
        self.close.argtypes = [ctypes.c_void_p]

    def decode_one(self, cd, data):
        """Decodes data in one call plus a flush; None unless all of it became one code unit."""
        self.conv(cd, None, None, None, None)
        inbuf = ctypes.create_string_buffer(data, len(data))
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        inleft = ctypes.c_size_t(len(data))
        outbuf = ctypes.create_string_buffer(64)
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        outleft = ctypes.c_size_t(64)
        r = self.conv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp),
                      ctypes.byref(outleft))
        if r == ctypes.c_size_t(-1).value or inleft.value != 0:
            return None
        # Flush whatever a stateful converter still holds.
        self.conv(cd, None, None, ctypes.byref(outp), ctypes.byref(outleft))
        n = 64 - outleft.value
        if n != 2:
            return None
        return struct.unpack("<H", outbuf.raw[:2])[0]


def glibc_decode(name, singles=range(0x80, 0x100), leads=(), trails=range(0x40, 0x100)):
    """glibc iconv, one call per byte or pair, flushed after each."""
    ic = _Iconv()
    cd = ic.open(b"UTF-16LE", name.encode())
    if cd in (None, ctypes.c_void_p(-1).value, 2**64 - 1):
        raise RuntimeError("iconv has no converter " + name)
    out = {}
    try:
        for b in singles:
            u = ic.decode_one(cd, bytes([b]))
            if u is not None and not 0xD800 <= u < 0xE000:
                out[b] = u
        for lead in leads:
            for t in trails:
                u = ic.decode_one(cd, bytes([lead, t]))
                if u is not None and not 0xD800 <= u < 0xE000:
                    out[lead << 8 | t] = u
    finally:
        ic.close(cd)
    return out


class WineNls:
    """A Windows-format code page table c_NNN.nls: the byte-to-Unicode tables and the
    Unicode-to-byte table, as Windows itself uses them."""

    def __init__(self, path):
        d = open(path, "rb").read()
        w = lambda o: struct.unpack_from("<H", d, o)[0]
        self.code_page = w(2)
        self.max_char = w(4)
        self.uni_default = w(8)
        wc_at = 26 + 2 * w(26)
        mb = [w(28 + 2 * i) for i in range(256)]
        pos = 28 + 512
        glyphs = w(pos)
        pos += 2 + (512 if glyphs else 0)
        ranges = w(pos)
        pos += 2
        self.decode_all = {}
        lead_tables = {}
        if ranges:
            offsets = [w(pos + 2 * i) for i in range(256)]
            for b in range(256):
                if offsets[b]:
                    lead_tables[b] = [w(pos + 2 * (offsets[b] + t)) for t in range(256)]
        for b in range(256):
            if b in lead_tables:
                for t, u in enumerate(lead_tables[b]):
                    self.decode_all[b << 8 | t] = u
            else:
                self.decode_all[b] = mb[b]
        # The Unicode table starts one word after its offset (a count comes first).
        wc_at += 2
        if self.max_char == 1:
            self.encode = {u: d[wc_at + u] for u in range(65536)}
        else:
            self.encode = {u: w(wc_at + 2 * u) for u in range(65536)}
        if self.encode[0x41] != 0x41 and self.encode[0x41] != 0xC1:
            raise RuntimeError("unexpected layout of " + path)
        self.leads = set(lead_tables)

    def round_trip(self):
        """Pairs that decode and encode to each other."""
        return {c: u for c, u in self.decode_all.items() if self.encode.get(u) == c}

    def decodes(self):
        """Every code Windows decodes to a real character (not the default)."""
        return {c: u for c, u in self.decode_all.items()
                if u != self.uni_default or self.encode.get(u) == c}


def wine_nls_dir():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.environ.get("QVUC_WINE_NLS",
                          os.path.join(root, "build-ref", "wine", "usr", "share", "wine", "nls"))


def drop_fill(decode):
    """Leaves out what Windows only fills: same-valued C1 controls and private-use code points."""
    out = {}
    for c, u in decode.items():
        if u in PUA:
            continue
        if c < 0x100 and 0x80 <= c < 0xA0 and u == c:
            continue
        out[c] = u
    return out


class _Icu:
    def __init__(self):
        import glob
        libs = sorted(glob.glob("/usr/lib/*/libicuuc.so.[0-9]*")) + sorted(
            glob.glob("/usr/lib/libicuuc.so.[0-9]*"))
        if not libs:
            raise RuntimeError("ICU (libicuuc) is not installed")
        path = libs[0]
        self.lib = ctypes.CDLL(path)
        ver = path.rsplit(".so.", 1)[1].split(".")[0]
        f = lambda name: getattr(self.lib, "%s_%s" % (name, ver))
        self.open = f("ucnv_open")
        self.open.restype = ctypes.c_void_p
        self.open.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        self.close = f("ucnv_close")
        self.close.argtypes = [ctypes.c_void_p]
        self.reset = f("ucnv_reset")
        self.reset.argtypes = [ctypes.c_void_p]
        self.set_to = f("ucnv_setToUCallBack")
        self.set_from = f("ucnv_setFromUCallBack")
        for fn in (self.set_to, self.set_from):
            fn.argtypes = [ctypes.c_void_p] * 5 + [ctypes.POINTER(ctypes.c_int)]
        self.stop_to = ctypes.cast(f("UCNV_TO_U_CALLBACK_STOP"), ctypes.c_void_p)
        self.stop_from = ctypes.cast(f("UCNV_FROM_U_CALLBACK_STOP"), ctypes.c_void_p)
        self.to_u = f("ucnv_toUChars")
        self.to_u.restype = ctypes.c_int32
        self.to_u.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p,
                              ctypes.c_int32, ctypes.POINTER(ctypes.c_int)]
        self.from_u = f("ucnv_fromUChars")
        self.from_u.restype = ctypes.c_int32
        self.from_u.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_void_p,
                                ctypes.c_int32, ctypes.POINTER(ctypes.c_int)]


def icu_decode(name, singles=range(0x01, 0x100), leads=(), trails=range(0x40, 0x100),
               round_trip=False):
    """ICU's converter, strict (stop callbacks, no fallbacks). With round_trip, only pairs that
    encode back to the same bytes are kept (ICU's |3 reverse fallbacks are decode-only)."""
    icu = _Icu()
    err = ctypes.c_int(0)
    cnv = icu.open(name.encode(), ctypes.byref(err))
    if err.value > 0 or not cnv:
        raise RuntimeError("ICU has no converter " + name)
    icu.set_to(cnv, icu.stop_to, None, None, None, ctypes.byref(err))
    icu.set_from(cnv, icu.stop_from, None, None, None, ctypes.byref(err))
    ubuf = (ctypes.c_uint16 * 8)()
    bbuf = ctypes.create_string_buffer(8)

    def dec(data):
        err.value = 0
        icu.reset(cnv)
        n = icu.to_u(cnv, ubuf, 8, data, len(data), ctypes.byref(err))
        if err.value > 0 or n != 1 or 0xD800 <= ubuf[0] < 0xE000:
            return None
        u = ubuf[0]
        if round_trip:
            err.value = 0
            icu.reset(cnv)
            m = icu.from_u(cnv, bbuf, 8, ubuf, 1, ctypes.byref(err))
            if err.value > 0 or bbuf.raw[:m] != data:
                return None
        return u

    out = {}
    try:
        for b in singles:
            u = dec(bytes([b]))
            if u is not None:
                out[b] = u
        for lead in leads:
            for t in trails:
                u = dec(bytes([lead, t]))
                if u is not None:
                    out[lead << 8 | t] = u
    finally:
        icu.close(cnv)
    return out


def wine_round_trip(cp, keep_c1=False):
    """Windows' own table, its round-trip pairs, without fill. keep_c1 keeps same-valued C1
    controls, for pages (ISO 8859) whose standard assigns them."""
    nls = WineNls(os.path.join(wine_nls_dir(), "c_%d.nls" % cp))
    pairs = nls.round_trip()
    kept = drop_fill(pairs)
    if keep_c1:
        kept.update({c: u for c, u in pairs.items() if 0x80 <= c < 0xA0 and u == c})
    return {c: u for c, u in kept.items() if c}


def patched(decode, changes=None, remove=()):
    out = dict(decode)
    for c in remove:
        out.pop(c, None)
    out.update(changes or {})
    return out
