"""What the Python suites share: the module under test (the source tree's, unless the suite runs
against an installed one), the standard tools as oracles, and text to compress."""

import os
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
if not os.environ.get("QVUC_TEST_INSTALLED"):
    sys.path.insert(0, HERE)
import quorvanuc  # noqa: E402,F401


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
