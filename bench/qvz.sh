#!/usr/bin/env bash
# One CSV of MEGABYTES (default 1024) as one .Z, read by Dask through qvz:// on a LocalCluster of
# WORKERS processes (default 4) in tasks of 64 MB, against the same file read as one task
# (blocksize=None) on the same cluster; rounds alternated, wall time of computing the column
# sums, min and median of the ratio one task / split. Both the stream compress writes and one
# written by `uc compress --segments`. Peak RSS of each worker process, and its interpreter's
# before the first task, from /proc. Usage: bench/qvz.sh [MEGABYTES] [ROUNDS] (5) [WORKERS] (4)
set -euo pipefail
mb="${1:-1024}"
rounds="${2:-5}"
workers="${3:-4}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress python3-dask python3-distributed
cd "$work"
/usr/bin/python3 - "$mb" <<'PY'
import sys
mb = int(sys.argv[1])
with open("big.csv", "w") as f:
    f.write("id,name,value,score\n")
    i, size = 0, 0
    while size < mb << 20:
        line = "%d,item-%d,%d,%.3f\n" % (i, i % 9973, (i * 7919) % 100003, (i % 1000) / 7.0)
        f.write(line)
        size += len(line)
        i += 1
PY
compress -c < big.csv > plain.csv.Z || [ $? = 2 ]
"$uc" compress -c --segments -j 8 < big.csv > seg.csv.Z
rm big.csv
PYTHONPATH="$top/python" QVUC_LIBRARY="$build/libquorvanuc.so.1" /usr/bin/python3 \
  "$top/bench/qvz_read.py" "$rounds" "$workers" "$work"
