"""The one-shot calls, the compressor objects and their safety, against compress and gzip."""

import array
import copy
import io
import os
import pickle
import tempfile
import threading
import unittest

from qvuc_support import peer, text, quorvanuc


class Memory(unittest.TestCase):
    def test_bytes_and_file_objects_match_compress(self):
        data = text(300000)
        z = quorvanuc.compress(data)
        self.assertEqual(z, peer(["compress", "-c"], data))
        self.assertEqual(quorvanuc.decompress(z), data)
        self.assertEqual(quorvanuc.compress(io.BytesIO(data)), z)
        self.assertEqual(quorvanuc.decompress(io.BytesIO(peer(["gzip", "-c"], data))), data)
        self.assertEqual(quorvanuc.decompress(bytearray(z)), data)

    def test_failures_raise_by_kind(self):
        # An OSError as gzip.BadGzipFile is, with uc's one line, the code and the whole log.
        with self.assertRaises(quorvanuc.NotCompressedError) as e:
            quorvanuc.decompress(b"not compressed")
        self.assertIsInstance(e.exception, OSError)
        self.assertEqual(str(e.exception), "not in .Z or gzip format")
        self.assertEqual(e.exception.code, 1)
        self.assertIn("UncompressMemory", e.exception.log)
        self.assertIn("Failed.", e.exception.log)
        z = quorvanuc.compress(text(300000))
        cases = [
            (quorvanuc.TruncatedError, lambda: quorvanuc.decompress(
                peer(["gzip", "-c"], text(300000))[:5000])),
            (quorvanuc.CorruptDataError, lambda: quorvanuc.decompress(z[:2000] + b"\xff" * 64)),
            (quorvanuc.UnknownCharsetError, lambda: quorvanuc.convert(b"a", "klingon", "utf-8")),
            (quorvanuc.UnconvertibleError, lambda: quorvanuc.convert("日".encode(), "utf-8",
                                                                     "latin1")),
            (ValueError, lambda: quorvanuc.compress(b"x", maxbits=17)),
        ]
        for cls, call in cases:
            with self.subTest(cls=cls.__name__), self.assertRaises(cls):
                call()
        with self.assertRaises(quorvanuc.QuorvanError) as e:
            quorvanuc.Session().compress_file("/nonexistent/dir/x", "/nonexistent/dir/y")
        self.assertEqual(e.exception.errno, 2)

    def test_incremental_objects(self):
        data = text(700000)
        for bits in (16, 12):
            c = quorvanuc.Compressor(bits)
            z = b"".join(c.compress(data[i:i + 7777]) for i in range(0, len(data), 7777))
            z += c.flush()
            self.assertEqual(z, peer(["compress", "-c", "-b", str(bits)], data))
            with self.assertRaises(ValueError):
                c.compress(b"more")
        for packed in (z, peer(["gzip", "-c"], data)):
            d = quorvanuc.Decompressor()
            out = bytearray()
            for i in range(0, len(packed), 5000):
                out += d.decompress(packed[i:i + 5000])
            out += d.flush()
            self.assertTrue(d.eof)
            self.assertEqual(bytes(out), data)
        # A bound on the output: never more than asked, the rest kept for later calls.
        d = quorvanuc.Decompressor()
        out = bytearray(d.decompress(z, 100))
        self.assertLessEqual(len(out), 100)
        while not d.needs_input:
            piece = d.decompress(b"", 1000)
            self.assertLessEqual(len(piece), 1000)
            out += piece
        out += d.flush()
        self.assertEqual(bytes(out), data)
        for obj in (quorvanuc.Compressor(), quorvanuc.Decompressor()):
            with self.assertRaises(TypeError):
                pickle.dumps(obj)

    def test_large_inputs_decode_as_the_memory_operation_does(self):
        # From 1 MiB on, decompress() decodes straight into the bytes it returns: the same bytes
        # and the same failures (kind, line and log) as the memory operation of a Session.
        # From 16 MiB of room, threads fault the pages in ahead of the decoder: the big cases
        # start with that, fail while it runs, and (a run of one text, 18 times its .Z) grow
        # the bytes under it twice.
        data = text(3000000) + os.urandom(1200000)
        z = peer(["compress", "-c"], data)
        gz = peer(["gzip", "-c"], data)
        small = peer(["gzip", "-c"], b"tail")
        big = peer(["compress", "-c"], text(6000000) + os.urandom(3000000))
        runs = peer(["compress", "-c"], text(20000) * 4000)
        cases = {
            ".Z": z,
            "gzip": gz,
            "two members": gz + small,
            "junk after the member": gz + b"junk" * 10,
            "a member cut short": gz[:-5],
            "corrupt .Z": z[:600000] + b"\xff" * 4096 + z[604096:],
            "random": os.urandom(1 << 20),
            "a big .Z": big,
            "a big .Z corrupt": big[:3000000] + b"\xff" * 4096 + big[3004096:],
            "a big .Z grown twice": runs,
        }
        for name, packed in cases.items():
            with self.subTest(name):
                self.assertGreaterEqual(len(packed), 1 << 20)
                with quorvanuc.Session() as s:
                    try:
                        want, err = s.decompress(packed), None
                    except quorvanuc.QuorvanError as e:
                        want, err = None, e
                if err is None:
                    self.assertEqual(quorvanuc.decompress(packed), want)
                    self.assertEqual(quorvanuc.decompress(bytearray(packed)), want)
                else:
                    with self.assertRaises(type(err)) as got:
                        quorvanuc.decompress(packed)
                    self.assertEqual(str(got.exception), str(err))
                    self.assertIn("UncompressMemory", got.exception.log)

    def test_segments_in_every_form(self):
        # compress(), a Compressor in pieces and a ZFile writer give one stream whatever the
        # threads, which compress -d reads.
        data = os.urandom(1 << 19) * 3 + text(2000000)
        z = quorvanuc.compress(data, segments=1 << 20, threads=1)
        self.assertNotEqual(z, quorvanuc.compress(data))
        self.assertEqual(peer(["compress", "-dc"], z), data)
        self.assertEqual(quorvanuc.compress(data, segments=1 << 20, threads=4), z)
        self.assertEqual(quorvanuc.compress(data, segments=1 << 20), z)
        c = quorvanuc.Compressor(segments=1 << 20, threads=3)
        pieces = b"".join(c.compress(data[i:i + 300001]) for i in range(0, len(data), 300001))
        self.assertEqual(pieces + c.flush(), z)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "s.Z")
            with quorvanuc.open(path, "wb", segments=1 << 20, threads=2) as f:
                f.write(data)
            with io.open(path, "rb") as f:
                self.assertEqual(f.read(), z)
        # True is 4 MiB; the default stays compress's own stream.
        self.assertEqual(quorvanuc.compress(data, segments=True), quorvanuc.compress(data))
        for bad in (dict(segments=1000), dict(segments=2 << 30), dict(segments=True, threads=0),
                    dict(segments="4M")):
            with self.assertRaises(ValueError):
                quorvanuc.compress(b"x", **bad)

    def test_errors_in_a_file_object_come_back(self):
        class Broken(io.RawIOBase):
            def read(self, n=-1):
                raise OSError("disk on fire")
        with self.assertRaises(OSError):
            quorvanuc.compress(Broken())

    def test_strings_and_conversion(self):
        z = quorvanuc.compress_string("Grüße", "iso-8859-1")
        self.assertEqual(peer(["compress", "-dc"], z), "Grüße".encode("latin-1"))
        self.assertEqual(quorvanuc.decompress_string(z, "iso-8859-1"), "Grüße")
        self.assertEqual(quorvanuc.convert("café".encode(), "utf-8", "cp437"), b"caf\x82")

    def test_a_gzip_member_cut_in_its_trailer_is_truncated(self):
        import gzip
        data = text(20000)
        g = gzip.compress(data)
        for k in range(1, 9):
            for cut in (g[:-k], g + g[:-k]):
                with self.assertRaises(quorvanuc.TruncatedError, msg=k):
                    quorvanuc.decompress(cut)
                d = quorvanuc.Decompressor()
                with self.assertRaises(quorvanuc.TruncatedError, msg=k):
                    d.decompress(cut)
                    d.flush()
                with self.assertRaises(quorvanuc.TruncatedError, msg=k):
                    quorvanuc.decompress_string(cut, "latin-1")
        # Bytes after the last member are left, as gzip leaves them (with a warning there).
        self.assertEqual(quorvanuc.decompress(g + b"junk\n"), data)

    def test_a_failed_file_call_leaves_the_output_as_it_was(self):
        with tempfile.TemporaryDirectory() as d:
            plain, out = os.path.join(d, "plain.bin"), os.path.join(d, "precious.txt")
            with open(plain, "wb") as f:
                f.write(text(5000))
            with open(out, "wb") as f:
                f.write(b"keep me")
            with quorvanuc.Session() as s:
                with self.assertRaises(quorvanuc.NotCompressedError):
                    s.decompress_file(plain, out)
            with open(out, "rb") as f:
                self.assertEqual(f.read(), b"keep me")
            self.assertEqual(sorted(os.listdir(d)), ["plain.bin", "precious.txt"])

    def test_threads(self):
        data = [text(50000 + i) for i in range(8)]
        results = [None] * 8

        def work(i):
            results[i] = quorvanuc.decompress(quorvanuc.compress(data[i]))
        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, data)

    def test_one_object_shared_by_threads(self):
        # The library's handles take one thread at a time; the objects over them lock, as
        # gzip.GzipFile does, so threads sharing one read every line once, in order each.
        lines = [b"%08d\n" % i for i in range(200000)]
        whole = b"".join(lines)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "lines.Z")
            with open(path, "wb") as f:
                f.write(peer(["compress", "-c"], whole))
            for how in ("path", "fileobj"):
                got = [[] for _ in range(4)]
                with open(path, "rb") as raw:
                    zf = quorvanuc.open(path if how == "path" else raw)

                    def work(i, zf=zf):
                        for line in iter(zf.readline, b""):
                            got[i].append(line)
                            if len(got[i]) % 997 == 0:
                                zf.read(0)
                    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
                    for t in threads:
                        t.start()
                    for t in threads:
                        t.join()
                    zf.close()
                self.assertEqual(sorted(sum(got, [])), lines, how)
                for mine in got:
                    self.assertEqual(mine, sorted(mine), how)
        session = quorvanuc.Session()
        z = quorvanuc.compress(whole)
        out = [None] * 4

        def use(i):
            out[i] = [session.decompress(z) for _ in range(3)]
        threads = [threading.Thread(target=use, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        session.close()
        self.assertEqual(out, [[whole] * 3] * 4)


def zeros_stream(total):
    """A small .Z stream (16-bit codes) that expands to at least total zero bytes: each code
    is the next free one (the previous string and one more byte), then the longest string
    again and again. The width and group rules are a reader's. Returns (stream, length)."""
    acc, nacc, out = 0, 0, bytearray(b"\x1f\x9d\x90")
    pos = group = 0
    nbits, maxcode, free, length, made = 9, 511, 257, 1, 1

    def put(code, n):
        nonlocal acc, nacc, pos
        acc |= code << nacc
        nacc += n
        pos += n
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    put(0, nbits)
    while made < total:
        if free > maxcode:
            g = 8 * nbits
            pad = (-(pos - group)) % g
            put(0, pad)
            group = pos
            nbits += 1
            maxcode = 1 << 16 if nbits == 16 else (1 << nbits) - 1
        if free < 1 << 16:
            put(free, nbits)
            length += 1
            free += 1
        else:
            put(free - 1, nbits)
        made += length
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out), made


class Safety(unittest.TestCase):
    def test_only_bytes_are_taken(self):
        with tempfile.TemporaryDirectory() as d:
            name = os.path.join(d, "t.txt")
            with open(name, "w") as f:
                f.write("text")
            for bad in (open(name), "text", 5, 3.0, None):
                with self.subTest(bad=type(bad).__name__), self.assertRaises(TypeError):
                    quorvanuc.compress(bad)
                if hasattr(bad, "close"):
                    bad.close()

            class TextReader(io.RawIOBase):
                def read(self, n=-1):
                    return "not bytes"
            with self.assertRaises(TypeError):
                quorvanuc.compress(TextReader())
        for ok in (b"ab", bytearray(b"ab"), memoryview(b"ab"), array.array("B", b"ab")):
            self.assertEqual(quorvanuc.decompress(quorvanuc.compress(ok)), b"ab")

    def test_a_handle_is_not_copied(self):
        c = quorvanuc.Session()
        for copier in (pickle.dumps, copy.copy, copy.deepcopy):
            with self.subTest(copier=copier.__name__), self.assertRaises(TypeError):
                copier(c)
        self.assertEqual(c.decompress(c.compress(b"still fine")), b"still fine")
        c.close()

    def test_results_of_2_gib_and_more(self):
        z, n = zeros_stream((1 << 31) + 4096)
        self.assertLess(len(z), 300000)
        out = quorvanuc.decompress(z)
        self.assertEqual(len(out), n)
        self.assertEqual(out[-4096:], bytes(4096))
        self.assertEqual(out[(1 << 31) - 8:(1 << 31) + 8], bytes(16))
        del out


if __name__ == "__main__":
    unittest.main()
