#!/usr/bin/env bash
# The seekable reader over 1 GiB .Z files: the shared libraries (compress puts a clear code
# every few hundred KiB there) and text that compresses well (few clear codes, so the
# dictionary snapshots carry the seeks). bench_reader prints the full read, the index's size
# and each seek+1 MiB read as a share of the full read; uc's own full decode is timed beside it.
# Usage: bench/reader.sh [MEGABYTES] (default 1024) [SEEKS] (default 50)
set -euo pipefail
mb="${1:-1024}"
seeks="${2:-50}"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" ncompress
cmake --build "$build" --target bench_reader >/dev/null
cd "$work"
libs=$(find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -name '*.so*' -type f 2>/dev/null | sort)
while [ "$(stat -c %s lib 2>/dev/null || echo 0)" -lt $((mb * 1048576)) ]; do
  xargs -r cat <<<"$libs" 2>/dev/null >> lib || true
done
truncate -s $((mb * 1048576)) lib
"$gen" text "$mb" > text
for kind in lib text; do
  compress -c < "$kind" > "$kind.Z"
  rm "$kind"
  echo "== $kind ($mb MiB)"
  /usr/bin/time -f "uc uncompress: %U+%S s, peak %M KiB" "$uc" uncompress -c "$kind.Z" > /dev/null
  /usr/bin/time -f "bench_reader peak %M KiB" "$build/bench/bench_reader" "$kind.Z" "$seeks"
done
