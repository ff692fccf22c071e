#!/usr/bin/env bash
# Measures `uc convert` against iconv and ICU's uconv in the same run, on a few MB of generated
# text, both ways between UTF-8 and UTF-16LE, windows-1252, Shift_JIS, GBK, windows-949 and
# ISO-2022-JP. Checks that uc and iconv give the same bytes, prints MB/s and the ratios (peer
# time / uc time), and peak RSS.
# Usage: bench/convert.sh [MEGABYTES] (default 8).
set -euo pipefail
mb="${1:-8}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" hyperfine time icu-devtools

"$gen" latin "$mb" > "$work/latin.utf8"
"$gen" japanese "$mb" > "$work/ja.utf8"
iconv -f utf-8 -t cp1252 < "$work/latin.utf8" > "$work/latin.1252"
iconv -f utf-8 -t utf-16le < "$work/latin.utf8" > "$work/latin.u16"
iconv -f utf-8 -t cp932 < "$work/ja.utf8" > "$work/ja.sjis"
# Chinese and Korean text: the Japanese text's kanji read as GBK and windows-949 characters
# where those pages have them (iconv -c leaves out the rest), ASCII kept.
iconv -c -f utf-8 -t gbk < "$work/ja.utf8" > "$work/zh.gbk" 2>/dev/null || true
iconv -c -f utf-8 -t cp949 < "$work/ja.utf8" > "$work/ko.949" 2>/dev/null || true
# What ISO-2022-JP can hold of the Japanese text (no half-width kana).
iconv -c -f utf-8 -t iso-2022-jp < "$work/ja.utf8" 2>/dev/null | iconv -f iso-2022-jp -t utf-8 \
  > "$work/ja-jis.utf8" || true

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mbps() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / 1048576 / s }'; }
# The median of the runs: a shared machine's outliers move the mean more than the code does.
median() { awk -F, -v row="$2" 'NR == row + 1 { print $4 }' "$1"; }

printf '%-24s %9s %11s %11s %7s %7s %s\n' conversion "uc MB/s" "iconv MB/s" "uconv MB/s" iconv uconv bytes
run() {  # label, input file, uc from, uc to, iconv from, iconv to
  local label="$1" in="$2" size
  size=$(stat -c %s "$in")
  "$uc" convert --from "$3" --to "$4" "$in" > "$work/uc.out"
  iconv -f "$5" -t "$6" < "$in" > "$work/ref.out"
  local same
  same=$(cmp -s "$work/uc.out" "$work/ref.out" && echo identical || echo DIFFERENT)
  hyperfine -N --warmup 2 --runs 10 --export-csv "$work/h.csv" \
    "$uc convert --from $3 --to $4 $in" "iconv -f $5 -t $6 $in" \
    "uconv -f $5 -t $6 $in" >/dev/null 2>&1
  local t_uc t_ic t_uv
  t_uc=$(median "$work/h.csv" 1); t_ic=$(median "$work/h.csv" 2); t_uv=$(median "$work/h.csv" 3)
  printf '%-24s %9s %11s %11s %7s %7s %s\n' "$label" "$(mbps "$size" "$t_uc")" \
    "$(mbps "$size" "$t_ic")" "$(mbps "$size" "$t_uv")" "$(ratio "$t_ic" "$t_uc")" \
    "$(ratio "$t_uv" "$t_uc")" "$same"
}
run "utf-8 -> utf-16le" "$work/latin.utf8" utf-8 utf-16le UTF-8 UTF-16LE
run "utf-16le -> utf-8" "$work/latin.u16" utf-16le utf-8 UTF-16LE UTF-8
run "windows-1252 -> utf-8" "$work/latin.1252" windows-1252 utf-8 CP1252 UTF-8
run "utf-8 -> windows-1252" "$work/latin.utf8" utf-8 windows-1252 UTF-8 CP1252
run "shift_jis -> utf-8" "$work/ja.sjis" shift_jis utf-8 CP932 UTF-8
run "utf-8 -> shift_jis" "$work/ja.utf8" utf-8 shift_jis UTF-8 CP932
run "gbk -> utf-8" "$work/zh.gbk" gbk utf-8 GBK UTF-8
run "windows-949 -> utf-8" "$work/ko.949" ks_c_5601-1987 utf-8 CP949 UTF-8
run "utf-8 -> iso-2022-jp" "$work/ja-jis.utf8" utf-8 iso-2022-jp UTF-8 ISO-2022-JP

echo
rss() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS (KiB): shift_jis -> utf-8 uc $(rss "$uc" convert --from shift_jis --to utf-8 "$work/ja.sjis")" \
  "iconv $(rss iconv -f CP932 -t UTF-8 "$work/ja.sjis");" \
  "utf-16le -> utf-8 uc $(rss "$uc" convert --from utf-16le --to utf-8 "$work/latin.u16");" \
  "utf-8 -> iso-2022-jp uc $(rss "$uc" convert --from utf-8 --to iso-2022-jp "$work/ja-jis.utf8")"
