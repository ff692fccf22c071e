"""The Python module against compress and gzip, run by ./run-tests (python3 -m unittest)."""

import io
import os
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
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

    def test_failure_raises_with_the_log(self):
        with self.assertRaises(quorvanuc.QuorvanError) as e:
            quorvanuc.decompress(b"not compressed")
        self.assertIn("Failed.", e.exception.log)
        self.assertIn("UncompressMemory", str(e.exception))
        with self.assertRaises(quorvanuc.QuorvanError):
            quorvanuc.convert(b"a", "klingon", "utf-8")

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
        with quorvanuc.Compressor(verbose=True) as c:
            c.set_progress(lambda pct: seen.append(pct) and False)
            c.untarz(self.path("t.tar.Z"), self.path("out"))
            self.assertIn("Success.", c.log)
            self.assertIn("<", c.log_xml)
        with open(self.path("out/src/f.txt"), "rb") as f:
            self.assertEqual(f.read(), b"inside")
        self.assertEqual(seen[-1], 100)
        self.assertTrue(quorvanuc.version())


if __name__ == "__main__":
    unittest.main()
