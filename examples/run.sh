#!/usr/bin/env bash
# Checks what the shared libraries of BUILD (default build/) export, installs BUILD into a
# temporary prefix, then builds the examples against it as an outside program would: the C one
# through pkg-config, the C++ one through find_package (shared and static), the automation host
# against libquorvanuc-automation; and runs each on a file.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
# The shared library shows the C interface and nothing else.
lib="$(ls "$build"/libquorvanuc.so.* | head -n1)"
others=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v -e '^qvuc_' -e '^QVUC_' || true)
[ -z "$others" ] || { echo "the shared library exports more than the C interface:" >&2; echo "$others" | head >&2; exit 1; }
echo "$(basename "$lib"): exports $(nm -D --defined-only "$lib" | grep -c ' qvuc_') qvuc_ functions only"
# The automation server shows its entry points and host helpers only.
alib="$(ls "$build"/libquorvanuc-automation.so.* | head -n1)"
others=$(nm -D --defined-only "$alib" | awk '{ print $3 }' | grep -v -e '^qvcom_' -e '^QVCOM_' || true)
[ -z "$others" ] || { echo "the automation library exports more than its entry points:" >&2; echo "$others" | head >&2; exit 1; }
echo "$(basename "$alib"): exports $(nm -D --defined-only "$alib" | grep -c ' qvcom_') qvcom_ functions only"
cmake --install "$build" --prefix "$prefix" >/dev/null
# Nothing but the public headers is installed.
extra=$(cd "$prefix/include" && find . -type f ! -path './quorvanuc/quorvanuc.h' ! -path './quorvanuc/quorvanuc.hpp' \
  ! -path './quorvanuc/automation.h')
[ -z "$extra" ] || { echo "unexpected headers installed: $extra" >&2; exit 1; }
PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name quorvanuc.pc | head -n1)")"
export PKG_CONFIG_PATH
libdir="$(pkg-config --variable=libdir quorvanuc)"
cc -std=c11 -Wall -Wextra -Werror "$top/examples/example.c" -o "$work/example_c" \
  $(pkg-config --cflags --libs quorvanuc)
cmake -S "$top/examples" -B "$work/cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cxx" >"$work/cxx.log" 2>&1 || { cat "$work/cxx.log" >&2; exit 1; }
head -c 100000 /dev/urandom > "$work/input"
for prog in "$work/example_c" "$work/cxx/example_cpp" "$work/cxx/example_cpp_static"; do
  rm -f "$work/input.Z"
  LD_LIBRARY_PATH="$libdir" "$prog" "$work/input" > "$work/out.txt"
  grep -q "round trip" "$work/out.txt" && grep -q "failed as expected" "$work/out.txt" &&
    grep -q "converted: 4 bytes" "$work/out.txt"
  compress -dc < "$work/input.Z" | cmp -s - "$work/input"
  echo "$(basename "$prog"): ok"
done
# The automation host: creates the object by ProgID, calls members by name, takes its events.
cc -std=c11 -Wall -Wextra -Werror "$top/examples/automation_host.c" -o "$work/automation_host" \
  -I"$prefix/include" -L"$libdir" -lquorvanuc-automation
rm -f "$work/input.Z"
LD_LIBRARY_PATH="$libdir" "$work/automation_host" "$work/input" > "$work/host.txt"
grep -q "host: ok" "$work/host.txt"
compress -dc < "$work/input.Z" | cmp -s - "$work/input"
echo "automation_host: ok"
