#!/usr/bin/env bash
# One .Z written on several threads (uc compress --segments -j N) against one thread, same run,
# for each corpus of MEGABYTES (man, src, lib; default 1024): wall-clock speed-up over
# `--segments -j 1` (min and median of alternated rounds), CPU and peak RSS by /usr/bin/time,
# the size against the one-thread stream compress writes, compress -dc and gzip -dc reading
# the result, and the speed-up of `uncompress -j N` on it. Usage:
# bench/segments.sh [MEGABYTES] (default 1024) [ROUNDS] (default 5) [THREADS...] (2 4 8)
set -euo pipefail
mb="${1:-1024}"
rounds="${2:-5}"
shift $(($# > 2 ? 2 : $#))
threads=("$@")
[ $# -eq 0 ] && threads=(2 4 8)
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress gzip
cd "$work"
for kind in man src lib; do
  corpus "$kind" | head -c $((mb * 1048576)) | fill "$kind"
  [ -s "$kind" ] || { echo "$kind: not on this machine"; continue; }
  "$uc" compress -c < "$kind" > "$kind.one.Z"
  "$uc" compress -c --segments < "$kind" > "$kind.seg.Z"
  cmp -s "$kind" <(compress -dc < "$kind.seg.Z") || echo "$kind: compress -dc DIFFERS"
  cmp -s "$kind" <(gzip -dc < "$kind.seg.Z") || echo "$kind: gzip -dc DIFFERS"
  python3 - "$kind" "$(stat -c %s "$kind.one.Z")" "$(stat -c %s "$kind.seg.Z")" <<'PY'
import sys
kind, one, seg = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
print("%s: one stream %d bytes, 4 MiB segments %d bytes (%+.2f%%)"
      % (kind, one, seg, 100.0 * (seg - one) / one))
PY
  for n in "${threads[@]}"; do
    cmp -s "$kind.seg.Z" <("$uc" compress -c --segments -j "$n" < "$kind") ||
      echo "$kind -j $n: the bytes depend on the threads"
    python3 - "$rounds" "$uc" "$n" "$kind" <<'PY'
import os, statistics, subprocess, sys, time
rounds, uc, n, kind = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
def run(cmd, inp):
    with open(inp, "rb") as i, open(os.devnull, "wb") as o:
        t = time.perf_counter()
        subprocess.run(cmd, stdin=i, stdout=o, check=True)
        return time.perf_counter() - t
for what, inp, one_cmd, many_cmd in (
        ("compress", kind, [uc, "compress", "-c", "--segments"],
         [uc, "compress", "-c", "--segments", "-j", n]),
        ("decode", kind + ".seg.Z", [uc, "uncompress", "-c"], [uc, "uncompress", "-c", "-j", n])):
    one, many = [], []
    for _ in range(rounds):
        one.append(run(one_cmd, inp))
        many.append(run(many_cmd, inp))
    r = [a / b for a, b in zip(one, many)]
    print("%s %-8s -j %-2s wall %.3f s (one thread %.3f s): speed-up min %.2f median %.2f"
          % (kind, what, n, statistics.median(many), statistics.median(one), min(r),
             statistics.median(r)))
PY
    /usr/bin/time -f "$kind compress -j $n: CPU %U+%S s, peak RSS %M KiB" \
      "$uc" compress -c --segments -j "$n" < "$kind" > /dev/null
  done
  rm -f "$kind" "$kind".*
done
