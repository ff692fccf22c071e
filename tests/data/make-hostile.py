#!/usr/bin/env python3
"""Writes the hostile fixtures under tests/data/hostile/ and their MANIFEST.

Each fixture is a small input that once fooled a decoder, or a shape the decoders must refuse.
The MANIFEST says what the component must do with it and which standard tool is the oracle:

    name  expect  oracle  relation

expect is ok or fail; oracle is gzip, compress or none; relation is
  same    our result and bytes equal the oracle's,
  prefix  the oracle's output is a prefix of ours (we keep at least what it keeps).
Run from anywhere; needs compress (ncompress) on the PATH. The files are committed: rerun only to
add a case, and check the new ones with the oracle by hand.
"""
import os
import random
import struct
import subprocess
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "hostile")
rows = []


def put(name, data, expect, oracle, relation, why):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)
    rows.append((name, expect, oracle, relation, why))


def deflate_raw(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def member(data, body=None, trailer=True, fname=None, comment=None):
    flg = (8 if fname is not None else 0) | (0x10 if comment is not None else 0)
    m = bytes([0x1F, 0x8B, 8, flg, 0, 0, 0, 0, 0, 3])
    if fname is not None:
        m += fname + b"\0"
    if comment is not None:
        m += comment + b"\0"
    m += deflate_raw(data) if body is None else body
    if trailer:
        m += struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    return m


def compress(data, bits=16):
    return subprocess.run(["compress", "-c", "-b", str(bits)], input=data, stdout=subprocess.PIPE,
                          check=False).stdout


def lzw_codes(codes, maxbits, block=True):
    """A .Z stream of the given codes, with the readers' width steps and group padding."""
    out = bytearray([0x1F, 0x9D, (0x80 if block else 0) | maxbits])
    maxmax = 1 << maxbits
    nbits, maxcode, free = 9, 511, 257 if block else 256
    bitpos = group = acc = 0
    first = True

    def align():
        nonlocal bitpos, group
        g = 8 * nbits
        bitpos = group + (bitpos - group + g - 1) // g * g
        group = bitpos

    for c in codes:
        if free > maxcode:
            align()
            nbits += 1
            maxcode = maxmax if nbits == maxbits else (1 << nbits) - 1
        acc |= c << bitpos
        bitpos += nbits
        if c == 256 and block:
            free = 256
            align()
            nbits, maxcode = 9, 511
            continue
        if not first and free < maxmax:
            free += 1
        first = False
    out += acc.to_bytes((bitpos + 7) // 8, "little")
    return bytes(out)


def main():
    os.makedirs(HERE, exist_ok=True)
    rnd = random.Random(9)
    text = b"".join(b"line %d of the fixture, with some words again and again\n" % i
                    for i in range(2000))
    other = bytes(rnd.randrange(256) for _ in range(3000)) + text[:5000]
    a = member(text)
    b = member(other)

    # Later gzip members that are damaged: the call fails, keeping what decoded before.
    bad = bytearray(b)
    for i in range(30, 60):
        bad[i] ^= 0x5A
    put("gz2-corrupt-deflate.gz", a + bytes(bad), "fail", "gzip", "prefix",
        "second member's deflate data damaged")
    put("gz2-random-deflate.gz", a + b[:10] + bytes(rnd.randrange(256) for _ in range(600)),
        "fail", "gzip", "prefix", "second member's deflate data random")
    stored = bytes([1, 5, 0, 0x12, 0x34]) + b"hello"  # LEN 5, NLEN not its complement
    put("gz2-stored-bad-nlen.gz", a + member(b"hello", body=stored), "fail", "gzip", "prefix",
        "second member a stored block with a bad NLEN")
    put("gz2-cut-header.gz", a + bytes([0x1F, 0x8B, 8, 0, 0]), "fail", "gzip", "prefix",
        "second member's header cut")
    put("gz2-short-trailer.gz", a + b[:-5], "fail", "gzip", "prefix",
        "second member's trailer only 3 bytes")
    put("gz2-crc-mismatch.gz", a + b[:-8] + b"\0\0\0\0" + b[-4:], "fail", "gzip", "prefix",
        "second member's CRC-32 wrong")
    zbad = compress(text)[:-40] + b"\xff" * 8
    put("gz-then-corrupt-z.gz", a + zbad, "fail", "gzip", "prefix",
        "a corrupt .Z member after a gzip member")
    # What stays success: bytes after the last member that are not a member.
    put("gz-stray-1f.gz", a + b"\x1f", "ok", "gzip", "prefix",
        "a stray 1F after the last member (gzip calls it truncated)")
    put("gz-trailing-junk.gz", a + b"\x1f\x42junk and more junk", "ok", "gzip", "same",
        "junk that does not start with a magic after the last member")
    put("gz-no-trailer.gz", a[:-8], "fail", "gzip", "prefix",
        "last member ends right after its final block (gzip calls it truncated)")
    # First members that are refused.
    put("gz-bad-method.gz", bytes([0x1F, 0x8B, 7]) + a[3:], "fail", "gzip", "same",
        "compression method 7")
    put("gz-cut-deflate.gz", a[: len(a) // 2], "fail", "gzip", "prefix",
        "deflate data end before the final block")
    put("gz-block-type-3.gz", a[:10] + bytes([0x07, 0, 0, 0]), "fail", "gzip", "same",
        "deflate block type 3")
    # Log text from the input: must not break the XML rendering.
    put("gz-fname-cdata.gz",
        member(b"x", fname=b"]]></c><injected attr=\"1\"/><![CDATA[\x1b[31m",
               comment=b"<![CDATA[ and ]]> both\x01\x02"), "ok", "gzip", "same",
        "FNAME and FCOMMENT that try to close the CDATA section")

    # .Z shapes.
    put("z-maxbits9-full-kwkwk.Z", lzw_codes([65] * 256 + [512, 66], 9), "ok", "compress", "same",
        "maxbits 9: a full table, then the next free code")
    put("z-maxbits8-kwkwk.Z", lzw_codes([65, 257, 65, 66], 8), "ok", "compress", "same",
        "maxbits 8: the next free code of a table that can hold nothing")
    put("z-code-past-free.Z", lzw_codes([65, 66, 300], 16), "fail", "compress", "prefix",
        "a code past the next free one")
    put("z-first-code-not-byte.Z", lzw_codes([300, 65], 16), "fail", "compress", "prefix",
        "the first code is not a byte")
    put("z-maxbits17.Z", bytes([0x1F, 0x9D, 0x91]) + compress(text)[3:200], "fail", "compress",
        "same", "maxbits 17")
    put("z-header-only.Z", bytes([0x1F, 0x9D]), "fail", "none", "same",
        "magic without the flags byte")
    put("z-bad-code-after-2mb.Z", compress(b"a" * 2_200_000)[:-4] + b"\xff" * 12, "fail",
        "compress", "prefix", "about 2 MB decode, then a bad code")
    # Codes packed 9 bits apart as they lie, not as a reader steps: after each clear the reader
    # skips to the end of its group of eight, which the parallel scan once followed past the
    # bytes it held (a regular file of 512 KiB or more).
    packed = bytearray([0x1F, 0x9D, 0x90])
    acc = nacc = 0
    for c in [65] + [256] * 1_300_000:
        acc |= c << nacc
        nacc += 9
        while nacc >= 8:
            packed.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8
    packed += bytes([acc]) if nacc else b""
    put("z-clears-9-bits-apart.Z", bytes(packed), "ok", "compress", "same",
        "a literal, then 1.3 million clear codes 9 bits apart")

    with open(os.path.join(HERE, "MANIFEST"), "w") as f:
        f.write("# name expect oracle relation -- what it is (written by ../make-hostile.py)\n")
        for name, expect, oracle, relation, why in rows:
            f.write(f"{name} {expect} {oracle} {relation} -- {why}\n")


if __name__ == "__main__":
    main()
