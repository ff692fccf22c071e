#!/usr/bin/env bash
# uc untarz against bsdtar -xf and GNU tar -xZf on the same .tar.Z (made by tar and compress):
# a few hundred MB of mixed files, and 20,000 small files (in one directory, and spread over 200).
# Checks that the trees match tar's, and prints the medians, the ratios and the peak RSS.
# Usage: bench/untar.sh [MEGABYTES of mixed data] (default 300).
set -euo pipefail
mb="${1:-300}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine ncompress time libarchive-tools tar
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

median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-8s %10s %10s %10s %8s %8s %s\n' archive "uc s" "bsdtar s" "tar s" "x bsdtar" "x tar" tree
for name in mixed flat spread; do
  tar -cf "$name.tar" "$name"
  compress -c "$name.tar" > "$name.tar.Z"
  rm -f "$name.tar"
  rm -rf o1 o2 o3 && mkdir o1 o2 o3
  "$uc" untarz "$name.tar.Z" o1
  tar -xZf "$name.tar.Z" -C o3
  diff -r o1 o3 >/dev/null && same=identical || same=DIFFERENT
  hyperfine -N --warmup 1 --runs 5 --export-csv "$work/t.csv" \
    --prepare "sh -c 'rm -rf $work/o1 $work/o2 $work/o3; mkdir $work/o1 $work/o2 $work/o3'" \
    "$uc untarz $work/$name.tar.Z $work/o1" "bsdtar -xf $work/$name.tar.Z -C $work/o2" \
    "tar -xZf $work/$name.tar.Z -C $work/o3" >/dev/null 2>&1
  t_uc=$(median t.csv 1); t_bsd=$(median t.csv 2); t_tar=$(median t.csv 3)
  printf '%-8s %10.3f %10.3f %10.3f %8s %8s %s\n' "$name" "$t_uc" "$t_bsd" "$t_tar" \
    "$(ratio "$t_bsd" "$t_uc")" "$(ratio "$t_tar" "$t_uc")" "$same"
done

echo
echo "peak RSS (KiB), mixed archive:"
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
rm -rf o1 o2 && mkdir o1 o2
echo "  uc untarz $(rss "$uc" untarz mixed.tar.Z o1)   bsdtar -xf $(rss bsdtar -xf mixed.tar.Z -C o2)"
