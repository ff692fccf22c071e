#!/usr/bin/env bash
# One .Z decoded on several threads (uc uncompress -j N) against one thread and against
# compress -dc, same run: MEGABYTES (default 1024) of the shared libraries and of the man pages
# as .Z, written by compress, output to /dev/null, rounds alternated. For each thread count:
# wall-clock speed-up over one thread (min and median), CPU (user+sys) and peak RSS of the
# N-thread run from wait4. Also prints how far apart compress put its clear codes
# (bench_clear_spacing), which bounds the speed-up.
# Usage: bench/parallel.sh [MEGABYTES] (default 1024) [ROUNDS] (default 5) [THREADS...] (2 4 8 14)
set -euo pipefail
mb="${1:-1024}"
rounds="${2:-5}"
shift $(($# > 2 ? 2 : $#))
threads=("$@")
[ $# -eq 0 ] && threads=(2 4 8 14)
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress
cmake --build "$build" --target bench_clear_spacing >/dev/null
cd "$work"
for kind in lib man; do
  corpus "$kind" | head -c $((mb * 1048576)) | fill "$kind"
  [ -s "$kind" ] || { echo "$kind: not on this machine" >&2; continue; }
  compress -c < "$kind" > "$kind.Z" || [ $? = 2 ]
  rm "$kind"
  "$build/bench/bench_clear_spacing" "$kind.Z"
  for n in "${threads[@]}"; do
    cmp <("$uc" uncompress -c "$kind.Z") <("$uc" uncompress -j "$n" -c "$kind.Z") >/dev/null ||
      { echo "$kind -j $n: the bytes differ" >&2; exit 1; }
  done
  python3 - "$rounds" "$uc" "$kind" "${threads[@]}" <<'PY'
import os, statistics, subprocess, sys, time
rounds, uc, kind, threads = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4:]
path = kind + ".Z"
def run(cmd):
    """(wall s, CPU s, peak RSS KiB) of one run."""
    with open(os.devnull, "wb") as o:
        t = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=o)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(cmd))
    return wall, ru.ru_utime + ru.ru_stime, ru.ru_maxrss
one_cmd = [uc, "uncompress", "-c", path]
peer = []
one_all = []
for n in threads:
    one, many = [], []
    for _ in range(rounds):
        one.append(run(one_cmd))
        many.append(run([uc, "uncompress", "-j", n, "-c", path]))
        if n == threads[0]:
            peer.append(run(["compress", "-dc", path]))
    one_all += one
    r = [a[0] / b[0] for a, b in zip(one, many)]
    print("%s -j %-2s wall %.3f s (one thread %.3f s): speed-up min %.2f median %.2f; "
          "CPU %.2f s (one thread %.2f); peak RSS %d MiB (one thread %d)"
          % (kind, n, statistics.median(x[0] for x in many), statistics.median(x[0] for x in one),
             min(r), statistics.median(r), statistics.median(x[1] for x in many),
             statistics.median(x[1] for x in one), max(x[2] for x in many) >> 10,
             max(x[2] for x in one) >> 10), flush=True)
# (ru_maxrss here is the largest of the child and what it was forked from: this script's
# interpreter is a floor of about 10 MiB; /usr/bin/time below gives the tool's own.)
print("%s compress -dc wall %.3f s: one thread of ours is %.2fx as fast (median)"
      % (kind, statistics.median(x[0] for x in peer),
         statistics.median(x[0] for x in peer) / statistics.median(x[0] for x in one_all)))
PY
  for j in 1 "${threads[@]}"; do
    /usr/bin/time -f "   $kind -j $j peak RSS %M KiB, CPU %U+%S s" "$uc" uncompress -j "$j" -c \
      "$kind.Z" > /dev/null
  done
  rm -f "$kind.Z"
done
