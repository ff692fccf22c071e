#!/usr/bin/env bash
# The speed table on data every Debian machine has, MEGABYTES of each corpus: the man pages as
# troff text ("man"), Python's standard library with /usr/include ("src"), and the shared
# libraries ("lib"). For each: .Z decode against compress -dc, compress against compress -c
# (both bytes checked), and gzip -6 decode against igzip -dc and libdeflate-gunzip; then a 1 MiB
# .Z decode against compress -dc (start-up and fixed cost). Rounds alternate the two commands;
# user+sys CPU by wait4 and wall clock; the ratio is peer / ours, min and median of the rounds;
# output to /dev/null, and for .Z decode into a pipe (| cat) as well, against compress into the
# same and against the raw bytes through the pipe alone. Last, inflate in memory against zlib
# and libdeflate's whole-buffer decoder on the same corpora and random data (bench_inflate, which
# libdeflate-dev adds to): no process or file costs on either side.
# Usage: bench/corpora.sh [MEGABYTES] (default 64) [ROUNDS] (default 9).
set -euo pipefail
mb="${1:-64}"
rounds="${2:-9}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress isal libdeflate-tools libdeflate-dev
cd "$work"
for kind in man src lib; do corpus "$kind" | head -c $((mb * 1048576)) | fill "$kind"; done
compare() {  # [--unpinned] label, input, ours, peer
  if [ "$1" = --unpinned ]; then shift; python3 "$top/bench/compare.py" --unpinned "$rounds" "$@"
  else python3 "$top/bench/compare.py" "$rounds" "$@"; fi
}
python3 "$top/bench/compare.py" --header
for kind in man src lib; do
  [ -s "$kind" ] || { echo "$kind: not on this machine"; continue; }
  compress -c < "$kind" > "$kind.Z" || [ $? = 2 ]
  cmp -s "$kind.Z" <("$uc" compress < "$kind") || echo "$kind: compress bytes DIFFER"
  cmp -s "$kind" <("$uc" uncompress < "$kind.Z") || echo "$kind: decode bytes DIFFER"
  gzip -6 -n -c < "$kind" > "$kind.gz"
  compare "$kind .Z decode vs compress -dc" "$kind.Z" "$uc uncompress" "compress -dc"
  # Into a pipe, where the reader sets the pace: against compress, and against the pipe alone.
  # (Unpinned: the two ends of a pipe run at once; judge these rows by wall time.)
  compare --unpinned "$kind .Z | cat vs compress -dc | cat" "$kind.Z" \
    "sh -c '$uc uncompress | cat'" "sh -c 'compress -dc | cat'"
  compare --unpinned "$kind .Z | cat vs cat raw | cat" "$kind.Z" \
    "sh -c '$uc uncompress | cat'" "sh -c 'cat $kind | cat'"
  compare "$kind compress vs compress -c" "$kind" "$uc compress" "compress -c"
  compare "$kind gzip decode vs igzip -dc" "$kind.gz" "$uc uncompress" "igzip -dc"
  compare "$kind gzip decode vs libdeflate-gunzip" "$kind.gz" "$uc uncompress" "libdeflate-gunzip -c"
done
head -c 1048576 lib | compress -c > small.Z
compare "1 MiB .Z decode vs compress -dc" small.Z "$uc uncompress" "compress -dc"
for j in 1 "$(($(nproc) < 8 ? $(nproc) : 8))"; do
  /usr/bin/time -f "peak RSS, uc uncompress -j $j of lib: %M KiB" "$uc" uncompress -j "$j" < lib.Z > /dev/null
done
if cmake --build "$build" --target bench_inflate >/dev/null 2>&1; then
  head -c $((mb * 1048576)) /dev/urandom > random
  echo "inflate in memory, gzip -6 and -9 bodies (median of 5, bytes/s; libdeflate where installed):"
  QVUC_INFLATE_CORPUS="man=$work/man,src=$work/src,lib=$work/lib,random=$work/random" \
    "$build/bench/bench_inflate" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    2>/dev/null | grep _median
fi
