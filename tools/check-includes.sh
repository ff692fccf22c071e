#!/usr/bin/env bash
# Checks the dependency rule of the README: which folder of src/ may include which, and that only
# src/platform/ reaches the OS (its headers, or the C library's file calls); that the public
# headers in include/ stand alone; which internal folders the uc tool uses; and that the tests
# include only what exists. Prints each breach and exits 1 when there is one.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top/src"

# folder: the folders it may include (itself always).
declare -A allowed=(
  [platform]=""
  [text]="platform"
  [time]="platform"
  [log]="text platform"
  [stream]="log text platform"
  [codec]="stream log text platform"
  [encoding]="text platform"
  [charset]="encoding stream log text platform"
  [gzip]="codec charset stream log encoding text platform"
  [fs]="charset stream log encoding text time platform"
  [tar]="fs charset stream log encoding text time platform"
  [component]="*"
  [seekable]="*"
  [capi]="*"
  [automation]="*"
)
os_headers='unistd\.h|fcntl\.h|sys/[a-z_]+\.h|dirent\.h|pwd\.h|grp\.h|dlfcn\.h|pthread\.h|signal\.h|termios\.h|poll\.h|sched\.h|netdb\.h|arpa/[a-z]+\.h|netinet/[a-z]+\.h|utime\.h'
status=0
for dir in */; do
  folder="${dir%/}"
  if [ -z "${allowed[$folder]+set}" ]; then
    echo "check-includes: src/$folder is not in the dependency rule" >&2
    status=1
    continue
  fi
  rule="${allowed[$folder]}"
  while IFS= read -r line; do
    file="${line%%:*}"
    inc="$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")"
    [ "$inc" = "$folder" ] && continue
    # The automation surface is a library of its own over the core: nothing in the core sees it.
    if [ "$inc" = automation ]; then
      echo "check-includes: src/$file includes automation/, which only src/automation/ may" >&2
      status=1
      continue
    fi
    [ "$rule" = "*" ] && continue
    if ! grep -qw -- "$inc" <<<"$rule"; then
      echo "check-includes: src/$file includes $inc/, which src/$folder/ may not" >&2
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z]+/' "$folder" || true)
  if [ "$folder" != platform ]; then
    if grep -rnE "^#include <($os_headers)>" "$folder" >&2; then
      echo "check-includes: only src/platform/ includes OS headers" >&2
      status=1
    fi
    if grep -rnE '\bf(open|dopen)\(|::(open|read|write|close|lseek|unlink|mkdir|stat)\(' "$folder" >&2; then
      echo "check-includes: only src/platform/ calls the OS" >&2
      status=1
    fi
  fi
done

cd "$top"
# The public headers include each other and the system's, never the library's insides.
if grep -nE '^#include "' include/quorvanuc/* | grep -vE '#include "quorvanuc/' >&2; then
  echo "check-includes: include/ may include only include/quorvanuc/" >&2
  status=1
fi
# uc reaches the library through its public headers, the component and the few internal classes
# the README names.
uc_allowed="quorvanuc component charset fs log stream tar text platform"
while IFS= read -r line; do
  inc="$(sed -E 's/.*#include "([a-z]+)\/.*/\1/' <<<"$line")"
  if ! grep -qw -- "$inc" <<<"$uc_allowed"; then
    echo "check-includes: ${line%%:*} includes $inc/, which tools/uc may not" >&2
    status=1
  fi
done < <(grep -rnE '^#include "[a-z]+/' tools/uc || true)
# The tests include the library's folders, their support, and nothing that is not there.
while IFS= read -r line; do
  path="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")"
  if [ ! -e "src/$path" ] && [ ! -e "tests/$path" ] && [ ! -e "include/$path" ]; then
    echo "check-includes: ${line%%:*} includes $path, which is nowhere" >&2
    status=1
  fi
done < <(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' '^#include "[a-z]+/' tests fuzz bench || true)
[ "$status" = 0 ] && echo "check-includes: the dependency rule holds"
exit "$status"
