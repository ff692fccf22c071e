#!/usr/bin/env bash
# Measures `uc convert` against iconv (and ICU's uconv with UCONV=1) in the same run, on MEGABYTES
# of generated text and of the man pages: both ways between UTF-8 and UTF-16LE (on Latin text and
# on mixed text that is mostly not ASCII), windows-1252, Shift_JIS, GBK, windows-949 and
# ISO-2022-JP. Checks that uc and iconv give the same bytes; rounds alternate the two, user+sys
# CPU, ratio peer / uc, min and median (bench/compare.py); then peak RSS.
# Usage: bench/convert.sh [MEGABYTES] (default 8) [ROUNDS] (default 9).
set -euo pipefail
mb="${1:-8}"
rounds="${2:-9}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" time icu-devtools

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

"$gen" mixed "$mb" > "$work/mixed.utf8"
iconv -f utf-8 -t utf-16le < "$work/mixed.utf8" > "$work/mixed.u16"
# Text every Debian machine has: the man pages, as UTF-8 and in windows-1252 where they fit.
corpus man | head -c $((mb * 1048576)) | iconv -c -f utf-8 -t cp1252 > "$work/man.1252" 2>/dev/null ||
  true

python3 "$top/bench/compare.py" --header
run() {  # label, input file, uc from, uc to, iconv from, iconv to
  local label="$1" in="$2"
  [ -s "$in" ] || { echo "$label: no input on this machine"; return 0; }
  "$uc" convert --from "$3" --to "$4" < "$in" > "$work/uc.out"
  iconv -f "$5" -t "$6" < "$in" > "$work/ref.out"
  cmp -s "$work/uc.out" "$work/ref.out" || echo "$label: bytes DIFFER from iconv"
  python3 "$top/bench/compare.py" "$rounds" "$label vs iconv" "$in" \
    "$uc convert --from $3 --to $4" "iconv -f $5 -t $6"
  [ -z "$uconv_too" ] || python3 "$top/bench/compare.py" "$rounds" "$label vs uconv" "$in" \
    "$uc convert --from $3 --to $4" "uconv -f $5 -t $6"
}
uconv_too="${UCONV:-}"
run "utf-8 -> utf-16le" "$work/latin.utf8" utf-8 utf-16le UTF-8 UTF-16LE
run "utf-16le -> utf-8" "$work/latin.u16" utf-16le utf-8 UTF-16LE UTF-8
run "mixed utf-8 -> utf-16le" "$work/mixed.utf8" utf-8 utf-16le UTF-8 UTF-16LE
run "mixed utf-16le -> utf-8" "$work/mixed.u16" utf-16le utf-8 UTF-16LE UTF-8
run "windows-1252 -> utf-8" "$work/latin.1252" windows-1252 utf-8 CP1252 UTF-8
run "man windows-1252 -> utf-8" "$work/man.1252" windows-1252 utf-8 CP1252 UTF-8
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
