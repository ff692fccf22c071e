#!/usr/bin/env bash
# One .Z decoded on several threads (uc uncompress -j N) against one thread, same run: 1 GiB
# of the shared-library corpus as .Z (MEGABYTES to change it), output to /dev/null, rounds
# alternated, wall-clock ratio one thread / N threads (min and median), peak RSS of each by
# /usr/bin/time. Also prints how far apart compress put its clear codes (bench_clear_spacing).
# Usage: bench/parallel.sh [MEGABYTES] (default 1024) [ROUNDS] (default 5) [THREADS...] (2 4 8)
set -euo pipefail
mb="${1:-1024}"
rounds="${2:-5}"
shift $(($# > 2 ? 2 : $#))
threads=("${@:-2 4 8}")
[ $# -eq 0 ] && threads=(2 4 8)
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress
cmake --build "$build" --target bench_clear_spacing >/dev/null
cd "$work"
corpus lib | fill lib
[ -s lib ] || { echo "no shared libraries on this machine" >&2; exit 1; }
compress -c < lib > lib.Z
rm lib
"$build/bench/bench_clear_spacing" lib.Z
for n in "${threads[@]}"; do
  cmp <("$uc" uncompress -c lib.Z) <("$uc" uncompress -j "$n" -c lib.Z) >/dev/null ||
    { echo "-j $n: the bytes differ" >&2; exit 1; }
  python3 - "$rounds" "$uc" "$n" <<'PY'
import os, statistics, subprocess, sys, time
rounds, uc, n = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def run(cmd):
    with open(os.devnull, "wb") as o:
        t = time.perf_counter()
        subprocess.run(cmd, stdout=o, check=True)
        return time.perf_counter() - t
one, many = [], []
for _ in range(rounds):
    one.append(run([uc, "uncompress", "-c", "lib.Z"]))
    many.append(run([uc, "uncompress", "-j", n, "-c", "lib.Z"]))
r = [a / b for a, b in zip(one, many)]
print("-j %-2s wall %.3f s (one thread %.3f s): speed-up min %.2f median %.2f"
      % (n, statistics.median(many), statistics.median(one), min(r), statistics.median(r)))
PY
  for j in 1 "$n"; do
    /usr/bin/time -f "   -j $j peak RSS %M KiB" "$uc" uncompress -j "$j" -c lib.Z > /dev/null
  done
done
