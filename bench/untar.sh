#!/usr/bin/env bash
# uc untarz against bsdtar -xf and GNU tar -xZf on the same .tar.Z (made by tar and compress):
# a few hundred MB of mixed files, and 20,000 small files (in one directory, and spread over 200).
# Into a directory on the disk and one on tmpfs (/dev/shm): rounds alternate the three tools
# (wall clock), each into an empty directory; prints the medians, the median and min of the
# ratios, whether the tree matches tar's (compared without following links), and the peak RSS.
# Usage: bench/untar.sh [MEGABYTES of mixed data] (default 300) [ROUNDS] (default 5).
set -euo pipefail
mb="${1:-300}"
rounds="${2:-5}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress time libarchive-tools tar
cd "$work"

# Mixed: text and binary-like bulk, incompressible data, and 2,000 files of up to 20 KB.
mkdir mixed
third=$((mb / 3))
"$gen" text "$third" > mixed/text
"$gen" binary "$third" > mixed/binary
head -c $((third * 1048576)) /dev/urandom > mixed/random
for i in $(seq 1 2000); do head -c $((i * 37 % 20000)) mixed/text > "mixed/f$i"; done
mkdir flat spread
for i in $(seq 1 20000); do echo "small file $i" > "flat/s$i"; done
for d in $(seq 1 200); do
  mkdir "spread/d$d"
  for i in $(seq 1 100); do echo "small file $d/$i" > "spread/d$d/f$i"; done
done

for name in mixed flat spread; do
  tar -cf "$name.tar" "$name"
  compress -c "$name.tar" > "$name.tar.Z"
  rm -rf "$name.tar" "$name"
done

# Rounds alternate the three tools; a tree is compared with tar's without following links.
shm="$(mktemp -d /dev/shm/qvuc-untar-XXXXXX 2>/dev/null || true)"
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
printf '%-14s %9s %9s %9s %14s %14s %s\n' archive "uc s" "bsdtar s" "tar s" \
  "x bsdtar (min)" "x tar (min)" tree
for place in disk tmpfs; do
  dest="$work/out"
  if [ "$place" = tmpfs ]; then
    [ -n "$shm" ] || { echo "no /dev/shm: tmpfs rows left out"; continue; }
    dest="$shm/out"
  fi
  for name in mixed flat spread; do
    rm -rf "$dest" && mkdir -p "$dest/uc" "$dest/tar"
    "$uc" untarz "$name.tar.Z" "$dest/uc"
    tar -xZf "$name.tar.Z" -C "$dest/tar"
    diff -r --no-dereference "$dest/uc" "$dest/tar" >/dev/null && same=identical || same=DIFFERENT
    python3 - "$rounds" "$uc" "$work/$name.tar.Z" "$dest" "$name ($place)" "$same" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds, uc, archive, dest, label, same = int(sys.argv[1]), *sys.argv[2:7]
tools = {"uc": [uc, "untarz", archive, dest + "/x"],
         "bsdtar": ["bsdtar", "-xf", archive, "-C", dest + "/x"],
         "tar": ["tar", "-xZf", archive, "-C", dest + "/x"]}
times = {k: [] for k in tools}
for _ in range(rounds):
    for k, cmd in tools.items():
        shutil.rmtree(dest + "/x", ignore_errors=True)
        os.makedirs(dest + "/x")
        t = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        times[k].append(time.perf_counter() - t)
shutil.rmtree(dest + "/x", ignore_errors=True)
def ratio(peer):
    r = [p / u for p, u in zip(times[peer], times["uc"])]
    return "%5.2f (%5.2f)" % (statistics.median(r), min(r))
print("%-14s %9.3f %9.3f %9.3f %14s %14s %s" % (
    label, statistics.median(times["uc"]), statistics.median(times["bsdtar"]),
    statistics.median(times["tar"]), ratio("bsdtar"), ratio("tar"), same))
PY
  done
  rm -rf "$dest"
done

echo
echo "peak RSS (KiB), mixed archive:"
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
rm -rf o1 o2 && mkdir o1 o2
echo "  uc untarz $(rss "$uc" untarz mixed.tar.Z o1)   bsdtar -xf $(rss bsdtar -xf mixed.tar.Z -C o2)"
