#!/usr/bin/env bash
# Checks that every C and C++ file of the project is laid out as .clang-format says, with the
# clang-format the project is formatted with (Debian 12's, major version 14: another version lays
# some constructs out otherwise). The code page tables are generated (tools/cpgen) and left as
# their generator writes them (cpNNNN.cpp and their index, PackedTables.cpp). Without that
# clang-format the check is skipped, and says so. With --fix the files are formatted instead.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$top"
pinned=14
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed; the layout is not checked"
  exit 0
fi
major="$(clang-format --version | sed -nE 's/.*version ([0-9]+)\..*/\1/p')"
if [ "$major" != "$pinned" ]; then
  echo "check-format: clang-format $major is not the pinned $pinned; the layout is not checked"
  exit 0
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c' '*.hpp' | grep -vE '^src/charset/tables/(cp[0-9]+|PackedTables)\.cpp$')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if ((${#bad[@]})); then
  echo "check-format: ${#bad[@]} files differ from .clang-format (tools/check-format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says"
