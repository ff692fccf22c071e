#!/usr/bin/env bash
# The caller-driven stream (qvuc_stream, 64 KiB pieces in and 64 KiB of room out, bench_stream)
# against uc on the same data: .Z compress, .Z decode and gzip decode of 64 MB of text, binary
# and the shared libraries, output to /dev/null. Rounds alternate the two commands; the ratio
# uc / stream of user+sys CPU time, min and median.
# Usage: bench/stream.sh [MEGABYTES] (default 64) [ROUNDS] (default 9).
set -euo pipefail
mb="${1:-64}"
rounds="${2:-9}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress gzip
cmake --build "$build" --target bench_stream >/dev/null
stream="$build/bench/bench_stream"
cd "$work"
"$gen" text "$mb" > text
"$gen" binary "$mb" > binary
find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -name '*.so*' -type f 2>/dev/null | sort |
  xargs -r cat 2>/dev/null | head -c $((mb * 1048576)) > lib || true
printf '%-8s %-12s %10s %10s %8s %8s\n' data op "uc s" "stream s" "min" "median"
for kind in text binary lib; do
  compress -c < "$kind" > "$kind.Z"
  gzip -6 -c < "$kind" > "$kind.gz"
  for op in compress "uncompress .Z" "uncompress .gz"; do
    case "$op" in
      compress) in="$kind"; a="$uc compress"; b="$stream compress" ;;
      "uncompress .Z") in="$kind.Z"; a="$uc uncompress"; b="$stream uncompress" ;;
      *) in="$kind.gz"; a="$uc uncompress"; b="$stream uncompress" ;;
    esac
    cmp <($a < "$in") <($b < "$in") >/dev/null || { echo "$kind $op: the bytes differ" >&2; exit 1; }
    python3 - "$rounds" "$in" "$a" "$b" "$kind" "$op" <<'PY'
import os, statistics, subprocess, sys
rounds, path, a, b, kind, op = int(sys.argv[1]), sys.argv[2], sys.argv[3].split(), sys.argv[4].split(), sys.argv[5], sys.argv[6]
def run(cmd):
    with open(path, "rb") as f, open(os.devnull, "wb") as o:
        p = subprocess.Popen(cmd, stdin=f, stdout=o)
        _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_utime + ru.ru_stime
run(a); run(b)
ta, tb = [], []
for _ in range(rounds):
    ta.append(run(a)); tb.append(run(b))
r = [x / y for x, y in zip(ta, tb)]
print("%-8s %-12s %10.3f %10.3f %8.2f %8.2f" % (kind, op, statistics.median(ta), statistics.median(tb), min(r), statistics.median(r)))
PY
  done
done
