#!/usr/bin/env bash
# Checks that a static library keeps its insides in the project's namespace: every external
# symbol it defines is a C API's (qvuc_... of the library, qvcom_... and the QVCOM_ interface ids
# of the automation server), lives in namespace quorvan, or is an instantiation of the standard
# library's templates (weak, shared with every other program). A program with its own Logger or
# DataBuffer can then link the library without a clash.
# Usage: tools/check-symbols.sh LIBRARY.a...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: check-symbols.sh LIBRARY.a..." >&2; exit 2; }
status=0
for lib in "$@"; do
  bad="$(nm -C --defined-only "$lib" | awk '$2 ~ /^[A-Z]$/ && $2 != "U"' |
    cut -d' ' -f3- |
    grep -vE '^((non-virtual |virtual )?thunk to |(typeinfo|typeinfo name|vtable|VTT) for )?((qvuc|qvcom)_[a-z0-9_]+(::|$)|QVCOM_[A-Za-z0-9_]+$|quorvan::)' |
    grep -vE '^([A-Za-z_][A-Za-z0-9_:<>*& ]* )?(std|__gnu_cxx)::|^DW\.ref\.__gxx_personality_v0$' |
    sort -u || true)"
  if [ -n "$bad" ]; then
    echo "check-symbols: $(basename "$lib") defines outside namespace quorvan:" >&2
    echo "$bad" | head -50 >&2
    status=1
    continue
  fi
  echo "check-symbols: every symbol of $(basename "$lib") is a C API's or in namespace quorvan"
done
exit "$status"
