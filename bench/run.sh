#!/usr/bin/env bash
# Measures uc against its peers in the same run: throughput (hyperfine) and identical bytes on
# about 64 MB each of generated text-like and binary-like data, random bytes, the machine's man
# pages (troff text) and its shared libraries, against ncompress as a filter and file to file,
# and the gzip fallback against gzip, libdeflate-gunzip, igzip, pigz and bsdcat; start-up on
# 1,000 and 100,000 bytes; peak RSS on a 1 GiB stream; and the in-process codec throughput.
# Usage: bench/run.sh [MEGABYTES] (default 64).
set -euo pipefail
mb="${1:-64}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine ncompress time libdeflate-tools isal pigz \
  libarchive-tools

# hyperfine -i: compress exits 2 on data that does not shrink, having written it all.
# Rows "gz:PEER" compare uc's gzip fallback with that gzip reader instead of ncompress.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mbps() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / 1048576 / s }'; }

# Runs the commands ROUNDS times in turn, one run of each a round, after a round that warms the
# caches; each run's time goes to $work/runs under its command's place (1, 2, ...). The host's
# load drifts by a fifth or more within a minute: in turn, a drift lands on every command alike
# rather than on whichever ran in its window.
alternate() {
  local rounds="$1"
  shift
  : > "$work/runs"
  for ((round = 0; round <= rounds; round++)); do
    hyperfine -N -i --runs 1 --export-csv "$work/m.csv" "$@" >/dev/null
    [ "$round" = 0 ] || awk -F, 'NR > 1 { print NR - 1, $4 }' "$work/m.csv" >> "$work/runs"
  done
}
# The median of the runs of the command at place K in the last alternate (a shared machine's
# outliers move the mean more than the code does).
median_of() {
  awk -v k="$1" '$1 == k { print $2 }' "$work/runs" | sort -g |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
# Times the two commands side by side: t_uc and t_nc, the medians in seconds of seven runs each.
measure() {
  alternate 7 "$1" "$2"
  t_uc=$(median_of 1)
  t_nc=$(median_of 2)
}
# A row of the last measure: the operation, and whether the bytes came out right.
row() {
  printf '%-8s %-13s %12s %12s %8s %s\n' "$kind" "$1" "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_nc")" "$(ratio "$t_nc" "$t_uc")" "$2"
}

printf '%-8s %-13s %12s %12s %8s %s\n' data op "uc MB/s" "ncomp MB/s" ratio bytes
for kind in text binary random man lib; do
  in="$work/$kind"
  case "$kind" in
    random) head -c $((mb * 1048576)) /dev/urandom > "$in" ;;
    man | lib) corpus "$kind" | head -c $((mb * 1048576)) > "$in" || true ;;
    *) "$gen" "$kind" "$mb" > "$in" ;;
  esac
  size=$(stat -c %s "$in")
  if [ "$size" -lt 1048576 ]; then
    echo "$kind: fewer than 1 MB of it on this machine, skipped"
    continue
  fi
  # Status 2 is compress saying the data did not shrink (random bytes): the .Z is written.
  compress -c < "$in" > "$in.ref.Z" || [ $? = 2 ]
  "$uc" compress < "$in" > "$in.uc.Z"
  same=$(cmp -s "$in.ref.Z" "$in.uc.Z" && echo identical || echo DIFFERENT)
  measure "sh -c '$uc compress < $in > /dev/null'" "sh -c 'compress -c < $in > /dev/null'"
  row compress "$same"
  "$uc" uncompress < "$in.ref.Z" | cmp -s - "$in" && back=identical || back=DIFFERENT
  measure "sh -c '$uc uncompress < $in.ref.Z > /dev/null'" \
    "sh -c 'compress -dc < $in.ref.Z > /dev/null'"
  row uncompress "$back"
  # The file form: uc reads and writes the files itself; compress through the shell's redirect.
  measure "$uc compress -f -o $work/out.Z $in" "sh -c 'compress -c $in > $work/out.ref.Z'"
  cmp -s "$work/out.Z" "$work/out.ref.Z" && fsame=identical || fsame=DIFFERENT
  row "compress -o" "$fsame"
  measure "$uc uncompress -f -o $work/out $in.ref.Z" "sh -c 'compress -dc $in.ref.Z > $work/out.ref'"
  cmp -s "$work/out" "$in" && fback=identical || fback=DIFFERENT
  row "uncompr -o" "$fback"
  rm -f "$work/out.Z" "$work/out.ref.Z" "$work/out" "$work/out.ref"
  # The gzip fallback of uc uncompress against gzip -dc itself, the fastest gzip readers there
  # are (libdeflate-gunzip holds input and output whole), and the parallel and the archive ones.
  gzip -6 -n -c < "$in" > "$in.gz"
  "$uc" uncompress < "$in.gz" | cmp -s - "$in" && gzback=identical || gzback=DIFFERENT
  for peer in "gzip -dc" "libdeflate-gunzip -c" "igzip -dc" "pigz -dc" "bsdcat"; do
    command -v "${peer%% *}" >/dev/null || continue
    measure "sh -c '$uc uncompress < $in.gz > /dev/null'" "sh -c '$peer < $in.gz > /dev/null'"
    name="${peer%% *}"
    row "gz:${name%%-*}" "$gzback"
  done
  rm -f "$in" "$in.ref.Z" "$in.uc.Z" "$in.gz"
done

echo
echo "start-up, whole process (hyperfine medians of 300 runs, ms; through sh -c with redirects):"
"$gen" text 1 > "$work/one"
ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
# The median of the runs of the command in ROW of a hyperfine export. One hyperfine call for all
# four, each run a few milliseconds: alternating one run a call (as measure does) would time
# hyperfine's own start-up with them.
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }
# The first BYTES of the text, as a .Z and a .gz.
small() {
  head -c "$1" "$work/one" > "$work/small"
  compress -c < "$work/small" > "$work/small.Z"
  gzip -c < "$work/small" > "$work/small.gz"
}
# A row: its label, then the four commands (uc on the .Z, compress -dc, uc on the .gz, gzip -dc).
startup() {
  local label="$1"
  shift
  hyperfine -N -i --warmup 20 --runs 300 --export-csv "$work/s.csv" "$@" >/dev/null
  echo "  $label: uc .Z $(ms "$(median "$work/s.csv" 1)")   compress -dc $(ms "$(median "$work/s.csv" 2)")   uc .gz $(ms "$(median "$work/s.csv" 3)")   gzip -dc $(ms "$(median "$work/s.csv" 4)")"
}
for bytes in 1000 100000; do
  small "$bytes"
  startup "$bytes bytes" \
    "sh -c '$uc uncompress < $work/small.Z > /dev/null'" "sh -c 'compress -dc < $work/small.Z > /dev/null'" \
    "sh -c '$uc uncompress < $work/small.gz > /dev/null'" "sh -c 'gzip -dc < $work/small.gz > /dev/null'"
done
# The same without the shell: the programs alone.
small 1000
startup "1000 bytes, no shell" "$uc uncompress -c $work/small.Z" "compress -dc $work/small.Z" \
  "$uc uncompress -c $work/small.gz" "gzip -dc $work/small.gz"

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
