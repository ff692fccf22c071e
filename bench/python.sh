#!/usr/bin/env bash
# The Python module against uc on the same .Z, same run, rounds alternated. For text and the
# shared-library corpus (MEGABYTES each), each round runs, in turn: uc uncompress -c to
# /dev/null (wall clock by time.perf_counter around the process, CPU from its rusage, peak RSS
# by /usr/bin/time); a fresh interpreter calling quorvanuc.decompress on the file's bytes once
# (the cold call: wall by time.perf_counter around the call, CPU and peak RSS from
# resource.getrusage); and a fresh interpreter reading quorvanuc.open in 64 KiB pieces. Prints
# medians and mins, the ratio of uc's wall time to each Python call's (the goal is 0.8 or more),
# and the peak RSS against output + input + 16 MiB. Then the warm calls: five more calls in one
# interpreter. Last, on a .Z of SEEK_MEGABYTES of the libraries: one full pass through open()
# (which takes the checkpoints), then seeks to random offsets each followed by a 1 MiB read, as
# a share of the full pass.
# Usage: bench/python.sh [MEGABYTES] (default 64) [SEEK_MEGABYTES] (default 1024) [ROUNDS] (7).
set -euo pipefail
mb="${1:-64}"
seekmb="${2:-1024}"
rounds="${3:-7}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress time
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
# One call in a fresh interpreter: prints wall s, CPU s, peak RSS KiB, output bytes.
cat > "$work/call.py" <<'PY'
import resource, sys, time, quorvanuc
path, how = sys.argv[1], sys.argv[2]
data = open(path, "rb").read() if how == "decompress" else None
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
c, t = cpu(), time.perf_counter()
if how == "decompress":
    n = len(quorvanuc.decompress(data))
else:
    n = 0
    with quorvanuc.open(path, "rb") as f:
        while True:
            b = f.read(65536)
            if not b:
                break
            n += len(b)
wall, c = time.perf_counter() - t, cpu() - c
print(wall, c, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, n)
PY
cat > "$work/rounds.py" <<'PY'
import os, statistics, subprocess, sys, time
rounds, uc, path, call = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
insize = os.path.getsize(path)
def cli():
    with open(os.devnull, "wb") as o:
        t = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", path + ".rss", uc, "uncompress",
                              "-c", path], stdout=o)
        _, status, ru = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("uc failed")
    return wall, ru.ru_utime + ru.ru_stime, int(open(path + ".rss").read().split()[-1]), 0
def py(how):
    out = subprocess.run([sys.executable, call, path, how], check=True, capture_output=True,
                         text=True).stdout.split()
    return float(out[0]), float(out[1]), int(out[2]), int(out[3])
rows = {"uc uncompress -c": [], "decompress()": [], "open() 64 KiB reads": []}
for _ in range(rounds):
    rows["uc uncompress -c"].append(cli())
    rows["decompress()"].append(py("decompress"))
    rows["open() 64 KiB reads"].append(py("open"))
ucw = statistics.median(r[0] for r in rows["uc uncompress -c"])
outsize = rows["decompress()"][0][3]
for name, rs in rows.items():
    w = [r[0] for r in rs]
    rss = max(r[2] for r in rs)
    line = "  %-22s wall median %.4f min %.4f s, CPU %.4f s, peak RSS %d MiB" % (
        name, statistics.median(w), min(w), statistics.median(r[1] for r in rs), rss >> 10)
    if name != "uc uncompress -c":
        line += "; uc/it %.2f (min rounds %.2f)" % (ucw / statistics.median(w),
                                                    min(r[0] for r in rows["uc uncompress -c"]) / min(w))
    if name == "decompress()":
        line += "; output + input + 16 MiB = %d MiB" % ((outsize + insize >> 20) + 16)
    print(line)
PY
cat > "$work/warm.py" <<'PY'
import os, resource, statistics, sys, time, quorvanuc
data = open(sys.argv[1], "rb").read()
ws = []
for _ in range(6):
    t = time.perf_counter()
    quorvanuc.decompress(data)
    ws.append(time.perf_counter() - t)
print("  warm decompress(): first %.4f s, then median %.4f min %.4f s" % (
    ws[0], statistics.median(ws[1:]), min(ws[1:])))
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
for kind in text lib; do
  if [ "$kind" = text ]; then "$gen" text "$mb"; else libs "$mb"; fi | compress -c > "$work/in.Z"
  printf '%s MB of %s as .Z (%s alternated rounds):\n' "$mb" "$kind" "$rounds"
  python3 "$work/rounds.py" "$rounds" "$uc" "$work/in.Z" "$work/call.py"
  python3 "$work/warm.py" "$work/in.Z"
done
echo "random access through open(), the libraries as .Z:"
libs "$seekmb" | compress -c > "$work/big.Z"
rm -f "$work/lib"
python3 "$work/seek.py" "$work/big.Z"
