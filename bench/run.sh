#!/usr/bin/env bash
# Measures uc against ncompress in the same run: throughput (hyperfine) and identical bytes on
# about 64 MB of generated text-like and binary-like data, as a filter and file to file; peak RSS
# on a 1 GiB stream; and the in-process codec throughput. Usage: bench/run.sh [MEGABYTES] (default 64).
set -euo pipefail
mb="${1:-64}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine ncompress time

# Rows marked * compare with gzip instead of ncompress.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mbps() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / 1048576 / s }'; }
# The median of the runs: a shared machine's outliers move the mean more than the code does.
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }

printf '%-8s %-10s %12s %12s %8s %s\n' data op "uc MB/s" "ncomp MB/s" ratio bytes
for kind in text binary; do
  in="$work/$kind"
  "$gen" "$kind" "$mb" > "$in"
  size=$(stat -c %s "$in")
  compress -c < "$in" > "$in.ref.Z"
  "$uc" compress < "$in" > "$in.uc.Z"
  same=$(cmp -s "$in.ref.Z" "$in.uc.Z" && echo identical || echo DIFFERENT)
  hyperfine -N --warmup 1 --runs 7 --export-csv "$work/c.csv" \
    "sh -c '$uc compress < $in > /dev/null'" "sh -c 'compress -c < $in > /dev/null'" >/dev/null
  t_uc=$(median "$work/c.csv" 1); t_nc=$(median "$work/c.csv" 2)
  printf '%-8s %-10s %12s %12s %8s %s\n' "$kind" compress "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_nc")" "$(ratio "$t_nc" "$t_uc")" "$same"
  "$uc" uncompress < "$in.ref.Z" | cmp -s - "$in" && back=identical || back=DIFFERENT
  hyperfine -N --warmup 1 --runs 7 --export-csv "$work/d.csv" \
    "sh -c '$uc uncompress < $in.ref.Z > /dev/null'" "sh -c 'compress -dc < $in.ref.Z > /dev/null'" >/dev/null
  t_uc=$(median "$work/d.csv" 1); t_nc=$(median "$work/d.csv" 2)
  printf '%-8s %-10s %12s %12s %8s %s\n' "$kind" uncompress "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_nc")" "$(ratio "$t_nc" "$t_uc")" "$back"
  # The file form: uc reads and writes the files itself; compress through the shell's redirect.
  hyperfine -N --warmup 1 --runs 7 --export-csv "$work/fc.csv" \
    "$uc compress -f -o $work/out.Z $in" "sh -c 'compress -c $in > $work/out.ref.Z'" >/dev/null
  cmp -s "$work/out.Z" "$work/out.ref.Z" && fsame=identical || fsame=DIFFERENT
  t_uc=$(median "$work/fc.csv" 1); t_nc=$(median "$work/fc.csv" 2)
  printf '%-8s %-10s %12s %12s %8s %s\n' "$kind" "compress -o" "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_nc")" "$(ratio "$t_nc" "$t_uc")" "$fsame"
  hyperfine -N --warmup 1 --runs 7 --export-csv "$work/fd.csv" \
    "$uc uncompress -f -o $work/out $in.ref.Z" "sh -c 'compress -dc $in.ref.Z > $work/out.ref'" >/dev/null
  cmp -s "$work/out" "$in" && fback=identical || fback=DIFFERENT
  t_uc=$(median "$work/fd.csv" 1); t_nc=$(median "$work/fd.csv" 2)
  printf '%-8s %-10s %12s %12s %8s %s\n' "$kind" "uncompr -o" "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_nc")" "$(ratio "$t_nc" "$t_uc")" "$fback"
  rm -f "$work/out.Z" "$work/out.ref.Z" "$work/out" "$work/out.ref"
  # The gzip fallback of uc uncompress against gzip -dc itself (the ratio column is to gzip).
  gzip -6 -n -c < "$in" > "$in.gz"
  "$uc" uncompress < "$in.gz" | cmp -s - "$in" && gzback=identical || gzback=DIFFERENT
  hyperfine -N --warmup 1 --runs 7 --export-csv "$work/g.csv" \
    "sh -c '$uc uncompress < $in.gz > /dev/null'" "sh -c 'gzip -dc < $in.gz > /dev/null'" >/dev/null
  t_uc=$(median "$work/g.csv" 1); t_nc=$(median "$work/g.csv" 2)
  printf '%-8s %-10s %12s %12s %8s %s\n' "$kind" "gunzip*" "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_nc")" "$(ratio "$t_nc" "$t_uc")" "$gzback"
  rm -f "$in" "$in.ref.Z" "$in.uc.Z" "$in.gz"
done

echo
echo "peak RSS on a 1 GiB stream (KiB):"
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
c_rss=$("$gen" text 1024 | rss "$uc" compress)
"$gen" text 1024 | "$uc" compress > "$work/big.Z"
d_rss=$(rss "$uc" uncompress < "$work/big.Z")
nc_rss=$("$gen" text 1024 | rss compress -c)
ncd_rss=$(rss compress -dc < "$work/big.Z")
echo "  uc compress $c_rss   uc uncompress $d_rss   ncompress -c $nc_rss   ncompress -dc $ncd_rss"

echo
echo "UncompressMemory of a small .Z that expands to 2.1 GB (the output buffer's growth):"
head -c 2100000000 /dev/zero | compress -c > "$work/zeros.Z"
/usr/bin/time -f '  peak RSS %M KiB, %e s' "$build/bench/bench_memory" "$work/zeros.Z" 2>&1 | sed 's/^ok/  ok/'
rm -f "$work/zeros.Z"

echo
echo "in-process codec:"
"$build/bench/bench_codec" 2>/dev/null | grep -E '^BM_' || "$build/bench_codec" | grep -E '^BM_'
