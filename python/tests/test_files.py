"""File and archive calls through a Session, against compress and tar."""

import gc
import io
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

from qvuc_support import HERE, peer, text, quorvanuc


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


if __name__ == "__main__":
    unittest.main()
