"""The package run as a command, and its compatibility names."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

from qvuc_support import HERE, peer, text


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

    def test_import_stays_light(self):
        # What a one-call script pays before its call: these modules once came in through
        # ctypes.util, importlib.abc and typing, a third of the import's memory and time.
        env = dict(os.environ)
        if not os.environ.get("QVUC_TEST_INSTALLED"):
            env["PYTHONPATH"] = HERE + os.pathsep + env.get("PYTHONPATH", "")
        heavy = ["subprocess", "tempfile", "shutil", "typing", "importlib.abc", "pathlib"]
        # (Some interpreters load a few of them at start-up already.)
        code = ("import sys; before = set(sys.modules); import quorvanuc; "
                "print(*[m for m in %r if m in set(sys.modules) - before])" % heavy)
        r = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, env=env,
                           check=True)
        self.assertEqual(r.stdout.decode().split(), [])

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


if __name__ == "__main__":
    unittest.main()
