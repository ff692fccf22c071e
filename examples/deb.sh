#!/usr/bin/env bash
# Builds the Debian packages of BUILD (default build/), installs them with dpkg as a user would,
# uses what they installed from outside the source tree (uc from PATH, its manual page and
# completion, the drop-in names, the C example through pkg-config, the Python module), and
# removes them again. Needs root.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build}"
work="$(mktemp -d)"
trap 'dpkg -r quorvanuc-compat quorvanuc >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
(cd "$build" && rm -f quorvanuc*.deb && cpack -G DEB >/dev/null)
dpkg -i "$build"/quorvanuc_*.deb "$build"/quorvanuc-compat_*.deb >/dev/null
cd "$work"
[ "$(command -v uc)" = /usr/bin/uc ]
uc --version | grep -q '^uc (QuorvanUC) '
seq 1 100000 > input  # compressible: the drop-in name refuses output that would not shrink
uc compress < input | compress -dc | cmp - input
# The drop-in names stay out of the way until asked for.
[ "$(command -v compress)" != /usr/lib/quorvanuc/compat/compress ]
/usr/lib/quorvanuc/compat/compress -c input | /usr/lib/quorvanuc/compat/uncompress -c | cmp - input
man -w uc >/dev/null && man -w 3 quorvanuc >/dev/null
[ -f /usr/share/bash-completion/completions/uc ]
cc -std=c11 -Wall -Wextra -Werror "$top/examples/example.c" -o example_c $(pkg-config --cflags --libs quorvanuc)
./example_c input > out.txt
grep -q "round trip" out.txt && grep -q "failed as expected" out.txt
/usr/bin/python3 -c "
import quorvanuc, sys
assert quorvanuc.__file__.startswith('/usr/lib/python3/dist-packages/'), quorvanuc.__file__
data = open('input', 'rb').read()
assert quorvanuc.decompress(quorvanuc.compress(data)) == data
"
dpkg -r quorvanuc-compat quorvanuc >/dev/null
[ ! -e /usr/bin/uc ] && [ ! -e /usr/lib/x86_64-linux-gnu/libquorvanuc.so.1 ]
echo "debian packages: installed, used and removed"
