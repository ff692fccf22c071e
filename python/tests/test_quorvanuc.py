"""The Python module against compress and gzip, run by ./run-tests (python3 -m unittest)."""

import array
import copy
import gc
import io
import os
import pickle
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

# The source tree's module, unless the suite runs against an installed one.
HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
if not os.environ.get("QVUC_TEST_INSTALLED"):
    sys.path.insert(0, HERE)
import quorvanuc  # noqa: E402


def peer(cmd, data):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, check=True).stdout


def text(n):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"\n"]
    out = bytearray()
    i = 7
    while len(out) < n:
        i = (i * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[i % len(words)] + b" "
    return bytes(out[:n])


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


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_open_reads_and_writes_in_pieces(self):
        data = text(3000000)
        with quorvanuc.open(self.path("w.Z"), "wb") as f:
            for i in range(0, len(data), 10007):
                f.write(data[i:i + 10007])
        with open(self.path("w.Z"), "rb") as f:
            self.assertEqual(f.read(), peer(["compress", "-c"], data))
        with quorvanuc.open(self.path("w.Z"), "rb") as f:
            parts = []
            while True:
                chunk = f.read(65536)
                if not chunk:
                    break
                self.assertLessEqual(len(chunk), 65536)
                parts.append(chunk)
        self.assertEqual(b"".join(parts), data)
        # Closed early, the reader stops its thread.
        f = quorvanuc.open(self.path("w.Z"), "rb")
        self.assertEqual(f.read(10), data[:10])
        f.close()
        with open(self.path("bad.Z"), "wb") as g:
            g.write(b"neither .Z nor gzip")
        with self.assertRaises(quorvanuc.QuorvanError):
            with quorvanuc.open(self.path("bad.Z"), "rb") as f:
                f.read()

    def test_a_writer_never_closed_is_finished(self):
        data = text(200000)
        # Collected while the program runs, and left open at interpreter exit.
        f = quorvanuc.open(self.path("gc.Z"), "wb")
        f.write(data)
        del f
        gc.collect()
        with open(self.path("gc.Z"), "rb") as g:
            self.assertEqual(g.read(), peer(["compress", "-c"], data))
        path = [] if os.environ.get("QVUC_TEST_INSTALLED") else [HERE]
        code = ("import sys; sys.path[:0] = %r; import quorvanuc; "
                "f = quorvanuc.open(%r, 'wb'); f.write(sys.stdin.buffer.read())"
                % (path, self.path("exit.Z")))
        subprocess.run([sys.executable, "-c", code], input=data, check=True)
        with open(self.path("exit.Z"), "rb") as g:
            self.assertEqual(g.read(), peer(["compress", "-c"], data))

    def test_the_installed_package(self):
        self.assertRegex(quorvanuc.__version__, r"^\d+\.\d+\.\d+$")
        pkg = os.path.dirname(quorvanuc.__file__)
        self.assertTrue(os.path.exists(os.path.join(pkg, "py.typed")))
        if os.environ.get("QVUC_TEST_INSTALLED"):
            # Outside the source tree, with the library the wheel carries.
            self.assertIn("site-packages", pkg)
            self.assertTrue(os.path.exists(os.path.join(pkg, "libquorvanuc.so.1")))
        for name in quorvanuc.__all__:
            self.assertTrue(getattr(quorvanuc, name).__doc__, name)

    def test_untarz_and_the_handle(self):
        src = self.path("src")
        os.mkdir(src)
        with open(os.path.join(src, "f.txt"), "wb") as f:
            f.write(b"inside")
        with tarfile.open(self.path("t.tar"), "w") as t:
            t.add(src, arcname="src")
        with open(self.path("t.tar"), "rb") as f:
            with open(self.path("t.tar.Z"), "wb") as g:
                g.write(peer(["compress", "-c"], f.read()))
        seen = []
        with quorvanuc.Session(verbose=True) as c:
            c.set_progress(lambda pct: seen.append(pct) and False)
            c.untarz(self.path("t.tar.Z"), self.path("out"))
            self.assertIn("Success.", c.log)
            self.assertIn("<", c.log_xml)
        with open(self.path("out/src/f.txt"), "rb") as f:
            self.assertEqual(f.read(), b"inside")
        self.assertEqual(seen[-1], 100)
        self.assertTrue(quorvanuc.version())
        # Owners as tar gives them: the archived ones as root, unless asked not to.
        info = tarfile.TarInfo("owned.txt")
        info.size, info.uid, info.gid, info.uname, info.gname = 1, 4321, 4321, "", ""
        buf = io.BytesIO()
        with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as t:
            t.addfile(info, io.BytesIO(b"o"))
        with open(self.path("o.tar.Z"), "wb") as g:
            g.write(peer(["compress", "-c"], buf.getvalue()))
        quorvanuc.untarz(self.path("o.tar.Z"), self.path("o1"))
        quorvanuc.untarz(self.path("o.tar.Z"), self.path("o2"), same_owner=False)
        mine = os.geteuid()
        self.assertEqual(os.stat(self.path("o1/owned.txt")).st_uid, 4321 if mine == 0 else mine)
        self.assertEqual(os.stat(self.path("o2/owned.txt")).st_uid, mine)


class LikeGzipHabits(unittest.TestCase):
    """What a gzip user does, tried on gzip and on quorvanuc side by side."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_errors_and_empty_input(self):
        import gzip
        self.assertEqual(quorvanuc.decompress(b""), gzip.decompress(b""))
        for mod, cut in ((gzip, gzip.compress(b"x" * 1000)[:-3]),
                         (quorvanuc, gzip.compress(b"x" * 1000)[:-3])):
            with self.assertRaises(EOFError, msg=mod.__name__):
                mod.decompress(cut)

    def test_a_decompressor_loop_as_for_bz2_and_zlib(self):
        import gzip
        import zlib
        data = text(300000)
        g = gzip.compress(data)
        # As bz2 and lzma are read: until eof, no flush.
        d, out, at = quorvanuc.Decompressor(), b"", 0
        while not d.eof:
            self.assertLess(at, len(g), "never ended")
            out += d.decompress(g[at:at + 20000])
            at += 20000
        self.assertEqual(out, data)
        # What follows the member is left, as zlib leaves it.
        z = zlib.decompressobj(wbits=31)
        self.assertEqual(z.decompress(g + b"tail"), data)
        d = quorvanuc.Decompressor()
        self.assertEqual(d.decompress(g + b"tail"), data)
        self.assertTrue(d.eof)
        self.assertEqual(d.unused_data, z.unused_data)
        # Two members in one piece are read on; a file of two, read in pieces, gives both.
        d = quorvanuc.Decompressor()
        self.assertEqual(d.decompress(g + g), data + data)
        raw = io.BytesIO(g + g)
        raw.seekable = lambda: False
        with quorvanuc.open(raw) as f:
            self.assertEqual(f.read(), data + data)
        # .Z has no end marker: flush says the input is over.
        d = quorvanuc.Decompressor()
        out = d.decompress(quorvanuc.compress(data))
        self.assertFalse(d.eof)
        out += d.flush()
        self.assertTrue(d.eof)
        self.assertEqual(out, data)

    def test_text_with_a_bom_and_seeks(self):
        import gzip
        for mod, ext in ((gzip, ".gz"), (quorvanuc, ".Z")):
            p = self.path("t" + ext)
            with mod.open(p, "wt", encoding="utf-16") as f:
                f.write("héllo\n")
            with mod.open(p, "rt", encoding="utf-16") as f:
                self.assertEqual(f.read(), "héllo\n", mod.__name__)
            with mod.open(p, "wb") as f:
                self.assertTrue(f.seekable())
                f.write(b"ab")
                self.assertEqual(f.seek(5), 5)  # forward: zeros
                f.write(b"c")
                with self.assertRaises(OSError):
                    f.seek(1)
            with mod.open(p, "rb") as f:
                self.assertEqual(f.read(), b"ab\0\0\0c", mod.__name__)
                self.assertEqual(f.seek(-1), 0)
            f = mod.open(p, "wb")
            f.close()
            with self.assertRaises(ValueError):
                f.flush()
        with open(self.path("w.Z"), "wb") as raw:
            z = quorvanuc.ZFile(fileobj=raw)
            self.assertTrue(z.writable())
            z.write(b"data")
            z.close()
        with open(self.path("w.Z"), "rb") as raw:
            self.assertEqual(quorvanuc.decompress(raw.read()), b"data")
        with self.assertRaisesRegex(ValueError, "append"):
            quorvanuc.open(self.path("w.Z"), "ab")


class LikeGzipOpen(unittest.TestCase):
    """The same calls on gzip.open and quorvanuc.open give the same results: the stdlib is the
    oracle of the file object's behaviour."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def scenario(self, mod, ext):
        d = self.dir.name
        data = text(400000) + b"last line without end"
        seen = []
        with mod.open(os.path.join(d, "b" + ext), "wb") as f:
            for i in range(0, len(data), 9999):
                seen.append(f.write(data[i:i + 9999]))
            seen.append(f.tell())
        with mod.open(os.path.join(d, "b" + ext), "rb") as f:
            # gzip's mode is a number of its own; ours is the file's mode text.
            if mod is quorvanuc:
                self.assertEqual(f.mode, "rb")
            seen += [os.path.basename(f.name)[:2], f.readable(), f.writable(), f.seekable()]
            seen += [f.read(10), f.tell(), f.readline(), f.readline(5), f.tell()]
            seen.append(len(f.peek(3)) >= 3)
            buf = bytearray(100)
            seen += [f.readinto(buf), bytes(buf)]
            seen.append(f.seek(7))
            seen.append(f.read(20))
            seen.append(f.seek(350000))
            seen.append(f.read(30))
            seen.append(f.seek(-10, io.SEEK_CUR))
            seen.append(f.read(10))
            seen.append(f.seek(-5, io.SEEK_END))
            seen.append(f.read())
            seen.append(f.read())
            f.seek(0)
            seen.append(sum(1 for _ in f))
            seen.append(f.fileno() > 2)
        seen.append(f.closed)
        with self.assertRaises(ValueError):
            f.read(1)
        # Text, with an encoding and newline translation.
        with mod.open(os.path.join(d, "t" + ext), "wt", encoding="latin-1") as t:
            t.write("Grüße\nzwei\r\ndrei")
        with mod.open(os.path.join(d, "t" + ext), "rt", encoding="latin-1") as t:
            seen.append(t.read())
        with mod.open(os.path.join(d, "t" + ext), "rt", encoding="latin-1", newline="") as t:
            seen.append(t.readlines())
        # Exclusive creation, and a file object in place of a name.
        with self.assertRaises(FileExistsError):
            mod.open(os.path.join(d, "t" + ext), "xb")
        with io.open(os.path.join(d, "b" + ext), "rb") as raw:
            with mod.open(raw) as f:
                seen.append(f.read(15))
        with self.assertRaises(ValueError):
            mod.open(os.path.join(d, "b" + ext), "rb", encoding="utf-8")
        return seen

    def test_same_results_as_gzip(self):
        import gzip
        self.maxDiff = None
        self.assertEqual(self.scenario(quorvanuc, ".Z"), self.scenario(gzip, ".gz"))
        # And the bytes are compress's.
        with open(os.path.join(self.dir.name, "b.Z"), "rb") as f:
            self.assertEqual(peer(["compress", "-dc"], f.read()),
                             text(400000) + b"last line without end")

    def test_tarfile_reads_through_it(self):
        d = self.dir.name
        os.mkdir(os.path.join(d, "src"))
        for i in range(5):
            with open(os.path.join(d, "src", "f%d" % i), "wb") as f:
                f.write(text(10000 + i))
        with tarfile.open(os.path.join(d, "t.tar"), "w") as t:
            t.add(os.path.join(d, "src"), arcname="src")
        with open(os.path.join(d, "t.tar"), "rb") as f:
            with open(os.path.join(d, "t.tar.Z"), "wb") as g:
                g.write(peer(["compress", "-c"], f.read()))
        with tarfile.open(fileobj=quorvanuc.open(os.path.join(d, "t.tar.Z")), mode="r") as t:
            names = sorted(t.getnames())
            self.assertEqual(t.extractfile("src/f3").read(), text(10003))
        self.assertEqual(names, ["src"] + ["src/f%d" % i for i in range(5)])


class RandomAccess(unittest.TestCase):
    """Seeks anywhere in a .Z through the library's checkpoints, against the plain bytes."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        # Text, noise (compress clears its table there), then text again.
        import random
        rnd = random.Random(5)
        self.plain = text(1500000) + bytes(rnd.getrandbits(8) for _ in range(200000)) + text(900000)
        self.path = os.path.join(self.dir.name, "m.Z")
        with open(self.path, "wb") as f:
            f.write(peer(["compress", "-c"], self.plain))

    def reads(self, f, seed):
        import random
        rnd = random.Random(seed)
        for _ in range(40):
            at = rnd.randrange(len(self.plain) + 100)
            n = rnd.choice([1, 100, 70000, 300000])
            self.assertEqual(f.seek(at), at)
            self.assertEqual(f.read(n), self.plain[at:at + n], at)
            self.assertEqual(f.tell(), min(at + n, len(self.plain)) if at < len(self.plain) else at)

    def test_named_file_and_file_object(self):
        with quorvanuc.open(self.path) as f:
            self.reads(f, 1)
            self.assertEqual(f.seek(-4, io.SEEK_END), len(self.plain) - 4)
            self.assertEqual(f.read(), self.plain[-4:])
        with open(self.path, "rb") as raw:
            with quorvanuc.open(raw) as f:
                self.reads(f, 2)
        # A file object that starts part-way in: positions count from where it stood.
        with open(self.path, "rb") as g:
            blob = b"prefix" + g.read()
        bio = io.BytesIO(blob)
        bio.seek(6)
        with quorvanuc.open(bio) as f:
            self.reads(f, 3)

    def test_index_saved_and_loaded(self):
        index = os.path.join(self.dir.name, "m.Z.idx")
        with quorvanuc.open(self.path) as f:
            f.build_index()
            f.save_index(index)
        with quorvanuc.open(self.path) as f:
            f.load_index(index)
            self.reads(f, 4)
        other = os.path.join(self.dir.name, "o.Z")
        with open(other, "wb") as o:
            o.write(peer(["compress", "-c"], text(5000)))
        with quorvanuc.open(other) as f:
            with self.assertRaises(quorvanuc.BadArgumentError):
                f.load_index(index)
        # A stream that cannot seek has no index.
        with open(self.path, "rb") as raw:
            class Pipe(io.RawIOBase):
                def readable(self):
                    return True

                def readinto(self, b):
                    data = raw.read(len(b))
                    b[:len(data)] = data
                    return len(data)
            with quorvanuc.open(io.BufferedReader(Pipe())) as f:
                self.assertEqual(f.read(1000), self.plain[:1000])
                with self.assertRaises(io.UnsupportedOperation):
                    f.save_index(index)

    def test_damage_and_a_failing_file_object(self):
        with open(self.path, "rb") as g:
            z = bytearray(g.read())
        z[len(z) // 2:len(z) // 2 + 50] = b"\xff" * 50
        with quorvanuc.open(io.BytesIO(bytes(z))) as f:
            with self.assertRaises(quorvanuc.CorruptDataError):
                f.read()

        class Failing(io.BytesIO):
            def read(self, n=-1):
                if self.tell() > 100000:
                    raise OSError("the disk went away")
                return super().read(n)
        with quorvanuc.open(Failing(bytes(z))) as f:
            with self.assertRaisesRegex(OSError, "the disk went away"):
                f.read()


class CommandAndCompat(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_module(self, args, data=b""):
        env = dict(os.environ)
        if not os.environ.get("QVUC_TEST_INSTALLED"):
            env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
        return subprocess.run([sys.executable, "-m", "quorvanuc"] + args, input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)

    def test_python_m_quorvanuc(self):
        data = text(100000)
        path = os.path.join(self.dir.name, "f.txt")
        with open(path, "wb") as f:
            f.write(data)
        self.assertEqual(self.run_module([path]).returncode, 0)
        with open(path + ".Z", "rb") as f:
            self.assertEqual(f.read(), peer(["compress", "-c"], data))
        os.unlink(path)
        self.assertEqual(self.run_module(["-d", path + ".Z"]).returncode, 0)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        r = self.run_module([], data)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(peer(["compress", "-dc"], r.stdout), data)
        self.assertEqual(self.run_module(["-d"], r.stdout).stdout, data)
        bad = os.path.join(self.dir.name, "bad.Z")
        with open(bad, "wb") as f:
            f.write(b"neither")
        r = self.run_module(["-d", bad])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.decode(), "python -m quorvanuc: %s: not in .Z or gzip format\n"
                         % bad)
        self.assertFalse(os.path.exists(bad[:-2]))

    def test_the_call_shapes_of_other_packages(self):
        from quorvanuc import compat
        data = text(50000)
        z = compat.compress(data)
        self.assertEqual(z, peer(["compress", "-c"], data))
        self.assertEqual(compat.decompress(z), data)
        self.assertEqual(compat.unlzw(z), data)
        out = io.BytesIO()
        self.assertIsNone(compat.compress(io.BytesIO(data), out))
        self.assertEqual(out.getvalue(), z)
        back = io.BytesIO()
        compat.decompress(io.BytesIO(z), back)
        self.assertEqual(back.getvalue(), data)
        with compat.LZWFile(fileobj=io.BytesIO(z)) as f:
            self.assertTrue(f.seekable())
            f.seek(1000)
            self.assertEqual(f.read(10), data[1000:1010])


class DataFrames(unittest.TestCase):
    """fsspec, pandas and a Dask cluster of worker processes read .Z files made by compress."""

    def setUp(self):
        try:
            import dask.dataframe  # noqa: F401
            import distributed  # noqa: F401
            import fsspec  # noqa: F401
            import pandas  # noqa: F401
        except ImportError:
            if os.environ.get("QVUC_REQUIRE_DATAFRAMES"):
                raise
            self.skipTest("fsspec, pandas and dask are not installed for this Python")
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def test_fsspec_whatever_the_import_order(self):
        # quorvanuc first, fsspec after, in a fresh interpreter: .Z is read, not raw.
        p = os.path.join(self.dir.name, "x.csv.Z")
        with open(p, "wb") as f:
            f.write(peer(["compress", "-c"], b"a,b\n" + b"1,2\n" * 100))
        code = ("import sys; sys.path.insert(0, %r); import quorvanuc, fsspec; "
                "sys.stdout.buffer.write(fsspec.open(%r, compression='infer').open().read(8))"
                % (HERE, p))
        env = dict(os.environ)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, env=env,
                             check=True).stdout
        self.assertEqual(out, b"a,b\n1,2\n")
        if os.environ.get("QVUC_TEST_INSTALLED"):
            # Installed, fsspec alone reads .Z: the process never imports quorvanuc itself.
            code = ("import sys, fsspec; "
                    "assert 'quorvanuc' not in sys.modules; "
                    "sys.stdout.buffer.write(fsspec.open(%r, compression='infer').open().read(8))"
                    % p)
            out = subprocess.run([sys.executable, "-c", code], capture_output=True,
                                 check=True).stdout
            self.assertEqual(out, b"a,b\n1,2\n")

    def test_fsspec_pandas_and_a_dask_cluster(self):
        import dask.dataframe as dd
        import distributed
        import fsspec
        import pandas
        quorvanuc.register_fsspec()
        rows = 0
        sums = [0, 0]
        for i in range(50):
            lines = ["a,b"] + ["%d,%d" % (i * 1000 + j, (i * 7 + j * 3) % 101) for j in range(200)]
            raw = ("\n".join(lines) + "\n").encode()
            with open(os.path.join(self.dir.name, "part%02d.csv.Z" % i), "wb") as f:
                f.write(peer(["compress", "-c"], raw))
            rows += 200
            sums[0] += sum(i * 1000 + j for j in range(200))
            sums[1] += sum((i * 7 + j * 3) % 101 for j in range(200))
        first = os.path.join(self.dir.name, "part00.csv.Z")
        with fsspec.open(first, compression="infer") as f:
            self.assertEqual(f.readline(), b"a,b\n")
        with fsspec.open(first, compression="infer") as f:
            self.assertEqual(len(pandas.read_csv(f)), 200)
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster:
            with distributed.Client(cluster) as client:
                if os.environ.get("QVUC_TEST_INSTALLED"):
                    # Workers that import nothing of ours read .Z (the wheel's .pth).
                    got = client.run(eval, "(__import__('sys').modules.get('quorvanuc') is None,"
                                           " __import__('fsspec').open(%r, compression='infer')"
                                           ".open().read(4))" % first)
                    self.assertEqual(set(got.values()), {(True, b"a,b\n")})
                else:
                    client.run(quorvanuc.register_fsspec)
                frame = dd.read_csv(os.path.join(self.dir.name, "*.csv.Z"), compression="Z",
                                    blocksize=None)
                self.assertEqual(len(frame), rows)
                self.assertEqual([int(frame.a.sum().compute()), int(frame.b.sum().compute())],
                                 sums)


if __name__ == "__main__":
    unittest.main()
