#!/usr/bin/env bash
# The Python module against uc on the same .Z, same run. For text and the shared-library corpus
# (MEGABYTES each): whole processes timed by hyperfine (medians; the interpreter's start is in
# the Python rows): quorvanuc.decompress of the whole file in memory, quorvanuc.open read in
# 64 KiB pieces, uc uncompress to /dev/null and to a file; then the in-process time of
# decompress alone and of the 64 KiB reads alone, as ratios to uc's time. Last, on a .Z of
# SEEK_MEGABYTES of the libraries: one full pass through open() (which takes the checkpoints),
# then seeks to random offsets each followed by a 1 MiB read, as a share of the full pass.
# Usage: bench/python.sh [MEGABYTES] (default 64) [SEEK_MEGABYTES] (default 1024).
set -euo pipefail
mb="${1:-64}"
seekmb="${2:-1024}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine ncompress
cmake --build "$build" --target quorvanuc_shared >/dev/null
export QVUC_LIBRARY="$build/libquorvanuc.so.1" PYTHONPATH="$top/python"
libs() {  # the shared libraries, repeated up to $1 MiB
  local list
  list=$(find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -name '*.so*' -type f 2>/dev/null | sort)
  : > "$work/lib"
  while [ "$(stat -c %s "$work/lib")" -lt $(($1 * 1048576)) ]; do
    xargs -r cat <<<"$list" 2>/dev/null >> "$work/lib" || true
  done
  truncate -s $(($1 * 1048576)) "$work/lib"
  cat "$work/lib"
}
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
import os, subprocess, sys, time, quorvanuc
path, uc = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
def cpu():
    t = os.times()
    return t.user + t.system
def best(f):
    out = []
    for _ in range(5):
        t = cpu()
        f()
        out.append(cpu() - t)
    return min(out), sorted(out)[2]
def reads():
    with quorvanuc.open(path) as f:
        while f.read(65536):
            pass
def ucrun():
    with open(path, "rb") as i, open(os.devnull, "wb") as o:
        p = subprocess.Popen([uc, "uncompress"], stdin=i, stdout=o)
        _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_utime + ru.ru_stime
ucs = sorted(ucrun() for _ in range(5))
u = ucs[2]
d, r = best(lambda: quorvanuc.decompress(data)), best(reads)
print("  in the process (CPU s, best/median of 5): uc %.3f; decompress %.3f/%.3f (uc/it %.2f/%.2f);"
      " open() 64 KiB reads %.3f/%.3f (uc/it %.2f/%.2f)"
      % (u, d[0], d[1], u / d[0], u / d[1], r[0], r[1], u / r[0], u / r[1]))
PY
cat > "$work/seek.py" <<'PY'
import os, random, sys, quorvanuc
def cpu():
    t = os.times()
    return t.user + t.system
with quorvanuc.open(sys.argv[1]) as f:
    t = cpu()
    while f.read(1 << 20):
        pass
    full = cpu() - t
    size = f.tell()
    rnd = random.Random(1)
    shares = []
    for _ in range(50):
        at = rnd.randrange(size - (1 << 20))
        t = cpu()
        f.seek(at)
        f.read(1 << 20)
        shares.append(100 * (cpu() - t) / full)
shares.sort()
print("  %d MiB: full pass %.3f s; seek + 1 MiB read, %% of it: min %.3f median %.3f max %.3f"
      % (size >> 20, full, shares[0], shares[25], shares[-1]))
PY
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
for kind in text lib; do
  if [ "$kind" = text ]; then "$gen" text "$mb"; else libs "$mb"; fi | compress -c > "$work/in.Z"
  hyperfine -N --warmup 1 --runs 7 --export-csv "$work/p.csv" \
    "sh -c '$uc uncompress < $work/in.Z > /dev/null'" \
    "$uc uncompress -f -o $work/out $work/in.Z" \
    "python3 $work/all.py $work/in.Z" \
    "python3 $work/open.py $work/in.Z" >/dev/null 2>&1
  printf '%s MB of %s as .Z (whole processes, medians, s):\n' "$mb" "$kind"
  printf '  uc uncompress > /dev/null      %.3f\n' "$(median "$work/p.csv" 1)"
  printf '  uc uncompress -o FILE          %.3f\n' "$(median "$work/p.csv" 2)"
  printf '  python: decompress(whole file) %.3f\n' "$(median "$work/p.csv" 3)"
  printf '  python: open() in 64 KiB reads %.3f\n' "$(median "$work/p.csv" 4)"
  python3 "$work/inproc.py" "$work/in.Z" "$uc"
done
echo "random access through open(), the libraries as .Z:"
libs "$seekmb" | compress -c > "$work/big.Z"
rm -f "$work/lib"
python3 "$work/seek.py" "$work/big.Z"
