"""Late binding through quorvanuc.automation against the C interface (quorvanuc's own calls):
one call of every member, properties got and put, events with an abort, the host's mistakes."""

import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
if not os.environ.get("QVUC_TEST_INSTALLED"):
    sys.path.insert(0, HERE)
import quorvanuc  # noqa: E402
from quorvanuc.automation import AutomationError, Dispatch  # noqa: E402


def text(n):
    words = [b"alpha", b"beta", b"gamma", b"delta", b"\n"]
    out, i = bytearray(), 3
    while len(out) < n:
        i = (i * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[i % len(words)] + b" "
    return bytes(out[:n])


class LateBinding(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.uc = Dispatch("QuorvanUC.UnixCompress")
        self.addCleanup(self.uc.close)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_every_member_against_the_c_interface(self):
        uc, data = self.uc, text(200000)
        with open(self.path("p"), "wb") as f:
            f.write(data)
        z = quorvanuc.compress(data)
        # Memory, files and the mixed forms.
        self.assertEqual(uc.CompressMemory(data), z)
        self.assertEqual(uc.UncompressMemory(z), data)
        self.assertEqual(uc.CompressFile(self.path("p"), self.path("p.Z")), 1)
        with open(self.path("p.Z"), "rb") as f:
            self.assertEqual(f.read(), z)
        self.assertEqual(uc.UncompressFile(self.path("p.Z"), self.path("u")), 1)
        self.assertEqual(uc.CompressFileToMem(self.path("p")), z)
        self.assertEqual(uc.UncompressFileToMem(self.path("p.Z")), data)
        self.assertEqual(uc.CompressMemToFile(bytearray(data), self.path("m.Z")), 1)
        self.assertEqual(uc.UncompressMemToFile(memoryview(z), self.path("m")), 1)
        for name in ("u", "m"):
            with open(self.path(name), "rb") as f:
                self.assertEqual(f.read(), data)
        self.assertEqual(uc.ReadFile(self.path("p")), data)
        self.assertEqual(uc.WriteFile(self.path("w"), b"written"), 1)
        with open(self.path("w"), "rb") as f:
            self.assertEqual(f.read(), b"written")
        # Strings in a charset.
        s = "Grüße, 東京"
        zs = uc.CompressString(s, "utf-8")
        self.assertEqual(zs, quorvanuc.compress_string(s, "utf-8"))
        self.assertEqual(uc.UncompressString(zs, "utf-8"), s)
        self.assertEqual(uc.CompressStringToFile(s, "utf-16", self.path("s.Z")), 1)
        self.assertEqual(uc.UncompressFileToString(self.path("s.Z"), "utf-16"), s)
        # An archive.
        os.mkdir(self.path("t"))
        with open(self.path("t/a"), "wb") as f:
            f.write(b"one")
        with tarfile.open(self.path("a.tar"), "w") as t:
            t.add(self.path("t/a"), arcname="d/a")
        with open(self.path("a.tar"), "rb") as f:
            tarz = quorvanuc.compress(f.read())
        with open(self.path("a.tar.Z"), "wb") as f:
            f.write(tarz)
        self.assertEqual(uc.UnTarZ(self.path("a.tar.Z"), self.path("x"), True), 1)
        with open(self.path("x/d/a"), "rb") as f:
            self.assertEqual(f.read(), b"one")
        # The log after a failure, its renderings, and its file.
        self.assertEqual(uc.UncompressMemory(b"\x01\x02\x03"), b"")
        self.assertIn("UncompressMemory", uc.LastErrorText)
        self.assertIn("<UncompressMemory>", uc.LastErrorXml)
        self.assertIn("UncompressMemory", uc.LastErrorHtml)
        self.assertEqual(uc.SaveLastError(self.path("err.xml")), 1)
        self.assertTrue(os.path.getsize(self.path("err.xml")) > 0)
        # Properties.
        self.assertEqual(uc.Version, quorvanuc.version())
        self.assertEqual(uc.VerboseLogging, 0)
        uc.VerboseLogging = 1
        self.assertEqual(uc.verboselogging, 1)  # names in any case, as hosts expect
        uc.DebugLogFilePath = self.path("debug.log")
        self.assertEqual(uc.DebugLogFilePath, self.path("debug.log"))
        uc.CompressMemory(b"x")
        self.assertTrue(os.path.getsize(self.path("debug.log")) > 0)
        uc.DebugLogFilePath = ""

    def test_members_from_the_type_library(self):
        names = dir(self.uc)
        for m in ("CompressFile", "UnTarZ", "Version", "VerboseLogging", "LastErrorXml"):
            self.assertIn(m, names)
        self.assertEqual(self.uc.UnTarZ.__doc__, "UnTarZ(zFilename, destDir, noAbsolute)")

    def test_events_and_abort(self):
        with open(self.path("big"), "wb") as f:
            f.write(os.urandom(3 << 20))

        class Sink:
            def __init__(self, stop):
                self.stop, self.seen = stop, []

            def PercentDone(self, pct):
                self.seen.append(pct)

            def AbortCheck(self):
                return self.stop and len(self.seen) >= 3

        going, stopping = Sink(False), Sink(True)
        cookie = self.uc.advise(going)
        self.assertEqual(self.uc.CompressFile(self.path("big"), self.path("big.Z")), 1)
        self.assertEqual(going.seen[-1], 100)
        self.assertEqual(going.seen, sorted(going.seen))
        self.uc.unadvise(cookie)
        with Dispatch(events=stopping) as other:
            self.assertEqual(other.CompressFile(self.path("big"), self.path("big2.Z")), 0)
            self.assertIn("abort", other.LastErrorText.lower())
        self.assertLess(stopping.seen[-1], 100)
        # An aborted call leaves no partial .Z (which would decode as a shorter file).
        self.assertFalse(os.path.exists(self.path("big2.Z")))

        class Raises:
            def PercentDone(self, pct):
                raise ValueError("the host's own mistake")

        with Dispatch(events=Raises()) as third:
            with self.assertRaisesRegex(ValueError, "the host's own mistake"):
                third.CompressFile(self.path("big"), self.path("big3.Z"))

    def test_a_failed_call_leaves_the_output_as_it_was(self):
        with open(self.path("plain"), "wb") as f:
            f.write(text(5000))
        z = quorvanuc.compress(text(300000))
        corrupt = z[:len(z) // 2] + b"\xff" * 64 + z[len(z) // 2 + 64:]
        for name, call in (
                ("not compressed", lambda out: self.uc.UncompressFile(self.path("plain"), out)),
                ("corrupt", lambda out: self.uc.UncompressMemToFile(corrupt, out)),
                ("missing", lambda out: self.uc.CompressFile(self.path("none"), out))):
            for present in (False, True):
                out = self.path("precious.txt")
                if present:
                    with open(out, "wb") as f:
                        f.write(b"keep me")
                elif os.path.exists(out):
                    os.remove(out)
                before = sorted(os.listdir(self.dir.name))
                self.assertEqual(call(out), 0, name)
                self.assertEqual(sorted(os.listdir(self.dir.name)), before, name)
                if present:
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), b"keep me", name)

    def test_the_hosts_mistakes(self):
        with self.assertRaises(AttributeError):
            self.uc.NoSuchMember
        with self.assertRaises(AttributeError):
            self.uc.Version = "1.0"  # a property that cannot be set
        with self.assertRaises(AutomationError) as e:
            self.uc.CompressFile("only one argument")
        self.assertEqual(e.exception.hresult & 0xFFFFFFFF, 0x8002000E)  # DISP_E_BADPARAMCOUNT
        with self.assertRaises(AutomationError):
            Dispatch("No.Such.Class")
        # Other ProgIDs of the registration and the CLSID's text name the same class.
        for name in ("Quorvan.UnixCompress", "QuorvanUC.UnixCompress.1",
                     "{6A1F3C52-9D27-4E8B-B1C4-2F7D0E95A3B1}"):
            with Dispatch(name) as d:
                self.assertEqual(d.Version, quorvanuc.version())

    def test_the_core_does_not_load_the_server(self):
        code = ("import quorvanuc, sys; quorvanuc.compress(b'x');"
                "print(any('automation' in l for l in open('/proc/self/maps')))")
        out = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, check=True,
                             env=dict(os.environ, PYTHONPATH=HERE)).stdout
        self.assertEqual(out.strip(), b"False")


if __name__ == "__main__":
    unittest.main()
