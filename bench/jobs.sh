#!/usr/bin/env bash
# uc compress -j 8 on 64 files of 8 MB against compress run on them one after another (and uc
# without -j), same files, same run; checks every .Z is compress's own bytes.
# Usage: bench/jobs.sh [FILES] [MEGABYTES EACH] (default 64 8).
set -euo pipefail
n="${1:-64}"
mb="${2:-8}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine ncompress
for i in $(seq 1 "$n"); do
  if ((i % 2)); then kind=text; else kind=binary; fi
  "$build/bench/bench_datagen" "$kind" "$mb" > "$work/f$i"
done
files=$(ls "$work"/f* | tr '\n' ' ')
"$uc" compress -j 8 -f $files
bad=0
for f in $files; do compress -c "$f" | cmp -s - "$f.Z" || bad=1; done
[ "$bad" = 0 ] && echo "every .Z is compress's own bytes" || echo "DIFFERENT output"
hyperfine -N --warmup 1 --runs 5 --export-csv "$work/j.csv" \
  "$uc compress -j 8 -f $files" "$uc compress -f $files" \
  "sh -c 'for f in $files; do compress -c \$f > \$f.Z; done'" >/dev/null 2>&1
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
j8=$(median "$work/j.csv" 1); j1=$(median "$work/j.csv" 2); nc=$(median "$work/j.csv" 3)
awk -v j8="$j8" -v j1="$j1" -v nc="$nc" -v n="$n" -v mb="$mb" 'BEGIN {
  printf "%d files of %d MB: uc -j 8 %.3f s, uc %.3f s, compress one by one %.3f s\n", n, mb, j8, j1, nc
  printf "ratio to compress: -j 8 %.2f, without -j %.2f\n", nc / j8, nc / j1 }'
