"""quorvanuc.open and ZFile beside gzip.open and GzipFile, and their random access."""

import io
import os
import tarfile
import tempfile
import unittest

from qvuc_support import peer, text, quorvanuc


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


if __name__ == "__main__":
    unittest.main()
