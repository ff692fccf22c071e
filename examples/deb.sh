#!/usr/bin/env bash
# Builds the Debian packages from a tree of their own (uc linked as a distribution links it),
# checks them with lintian (no error, no warning), installs them with dpkg as a user would, uses
# what they installed from outside the source tree (uc from PATH, its manual page and
# completion, the drop-in names, the C example through pkg-config, the Python module, byte-compiled
# by the package), then purges them and checks that nothing of theirs is left. Needs root.
# Usage: examples/deb.sh [BUILD-DIR] (default build-deb/, made or reused)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build-deb}"
pkgs=(quorvanuc-compat python3-quorvanuc quorvanuc libquorvanuc-dev libquorvanuc1)
work="$(mktemp -d)"
trap 'dpkg --purge "${pkgs[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQVUC_UC_LINK=system >/dev/null
cmake --build "$build" >/dev/null
(cd "$build" && rm -f ./*.deb && cpack -G DEB >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$build"/*.deb)
[ "${#debs[@]}" = 5 ] || { echo "expected 5 packages, got: ${debs[*]}" >&2; exit 1; }
if command -v lintian >/dev/null; then
  # --fail-on: an error or a warning fails; the informational tags (hardening hints) do not.
  status=0
  lintian --fail-on error,warning "${debs[@]}" >"$work/lintian.log" 2>&1 || status=$?
  grep -v '^running with root privileges' "$work/lintian.log" >&2 || true
  [ "$status" = 0 ] || { echo "lintian failed" >&2; exit 1; }
  echo "lintian: no errors, no warnings in ${#debs[@]} packages"
else
  echo "lintian is not installed: the packages were not checked" >&2
fi

# What of ours the system holds: nothing before, the same nothing after the purge.
ours() {
  find /usr /etc /var/lib/dpkg/info \( -name '*quorvanuc*' -o -path /usr/bin/uc \
    -o -path '/usr/share/man/man1/uc.1*' -o -path /usr/share/bash-completion/completions/uc \) \
    -print 2>/dev/null | sort
}
ours > "$work/before"

dpkg -i "${debs[@]}" >/dev/null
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
# Plain paths: no -I or -L through the pkgconfig directory.
! pkg-config --cflags --libs quorvanuc | grep -q pkgconfig
./example_c input > out.txt
grep -q "round trip" out.txt && grep -q "failed as expected" out.txt
/usr/bin/python3 -c "
import quorvanuc, sys
assert quorvanuc.__file__.startswith('/usr/lib/python3/dist-packages/'), quorvanuc.__file__
data = open('input', 'rb').read()
assert quorvanuc.decompress(quorvanuc.compress(data)) == data
"
# The package byte-compiled the module, as Debian's Python packages are.
ls /usr/lib/python3/dist-packages/quorvanuc/__pycache__/_zfile.*.pyc >/dev/null

dpkg --purge "${pkgs[@]}" >/dev/null
ours > "$work/after"
diff -u "$work/before" "$work/after" || { echo "the purge left these behind" >&2; exit 1; }
echo "debian packages: checked, installed, used and purged without a trace"
