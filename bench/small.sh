#!/usr/bin/env bash
# Small files, where a call is mostly start-up and first touches of memory: a 1 KB, 16 KB and
# 64 KB piece of the man pages, decoded against compress -dc and compressed against compress -c,
# in alternated rounds (bench/compare.py: CPU by wait4, min and median of peer / ours), and the
# peak RSS of each side by /usr/bin/time. Usage: bench/small.sh [ROUNDS] (default 301)
set -euo pipefail
rounds="${1:-301}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress
cd "$work"
mb=1
corpus man | head -c 1048576 | fill man
python3 "$top/bench/compare.py" --header
for kb in 1 16 64; do
  head -c $((kb * 1024)) man > "p$kb"
  compress -c < "p$kb" > "p$kb.Z" || [ $? = 2 ]
  python3 "$top/bench/compare.py" "$rounds" "$kb KB decode vs compress -dc" "p$kb.Z" \
    "$uc uncompress" "compress -dc"
  python3 "$top/bench/compare.py" "$rounds" "$kb KB compress vs compress -c" "p$kb" \
    "$uc compress" "compress -c"
  for side in "$uc uncompress" "compress -dc"; do
    /usr/bin/time -f "peak RSS, $kb KB decode, ${side##*/}: %M KiB" $side < "p$kb.Z" > /dev/null
  done
  # From a file, as a user runs it: the size is known, and a short input takes the small table.
  for side in "$uc compress -c" "compress -c"; do
    /usr/bin/time -f "peak RSS, $kb KB compress, ${side##*/}: %M KiB" $side "p$kb" > /dev/null
  done
done
