#!/usr/bin/env bash
# The Python module against uc on the same .Z, same run (hyperfine medians; whole processes, so
# the interpreter's start is in the Python rows): quorvanuc.decompress of the whole file in
# memory, quorvanuc.open read in 64 KiB pieces, uc uncompress to /dev/null and to a file; then
# the in-process time of decompress alone. Usage: bench/python.sh [MEGABYTES] (default 64).
set -euo pipefail
mb="${1:-64}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine ncompress
cmake --build "$build" --target quorvanuc_shared >/dev/null
"$gen" text "$mb" | compress -c > "$work/in.Z"
export QVUC_LIBRARY="$build/libquorvanuc.so.1" PYTHONPATH="$top/python"
cat > "$work/all.py" <<'PY'
import sys, quorvanuc
quorvanuc.decompress(open(sys.argv[1], "rb").read())
PY
cat > "$work/open.py" <<'PY'
import sys, quorvanuc
with quorvanuc.open(sys.argv[1], "rb") as f:
    while f.read(65536):
        pass
PY
cat > "$work/inproc.py" <<'PY'
import sys, time, quorvanuc
data = open(sys.argv[1], "rb").read()
best = min((lambda t: (quorvanuc.decompress(data), time.perf_counter() - t)[1])(time.perf_counter())
           for _ in range(5))
print("%.3f" % best)
PY
hyperfine -N --warmup 1 --runs 7 --export-csv "$work/p.csv" \
  "sh -c '$uc uncompress < $work/in.Z > /dev/null'" \
  "$uc uncompress -f -o $work/out $work/in.Z" \
  "python3 $work/all.py $work/in.Z" \
  "python3 $work/open.py $work/in.Z" >/dev/null 2>&1
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
printf '%s MB of text as .Z (medians, s):\n' "$mb"
printf '  uc uncompress > /dev/null      %.3f\n' "$(median "$work/p.csv" 1)"
printf '  uc uncompress -o FILE          %.3f\n' "$(median "$work/p.csv" 2)"
printf '  python: decompress(whole file) %.3f\n' "$(median "$work/p.csv" 3)"
printf '  python: open() in 64 KiB reads %.3f\n' "$(median "$work/p.csv" 4)"
printf '  python: decompress alone, in the process (best of 5) %s\n' "$(python3 "$work/inproc.py" "$work/in.Z")"
