#!/usr/bin/env bash
# Builds the uc tool into build/ when needed (first run, or sources changed), installing missing
# build packages when running as root, then runs it with the given arguments. Build output goes
# to stderr so that `./uc compress < a > b` stays a clean filter.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$top/build"
bin="$build/uc"

need_pkgs=()
command -v cmake >/dev/null 2>&1 || need_pkgs+=(cmake)
command -v g++ >/dev/null 2>&1 || need_pkgs+=(g++)
command -v ninja >/dev/null 2>&1 || need_pkgs+=(ninja-build)
[ -f /usr/include/bzlib.h ] || need_pkgs+=(libbz2-dev)
[ -f /usr/include/zlib.h ] || need_pkgs+=(zlib1g-dev)
if ((${#need_pkgs[@]})); then
  if [ "$(id -u)" = 0 ]; then
    echo "uc: installing ${need_pkgs[*]}" >&2
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need_pkgs[@]}"; } >&2
  else
    echo "uc: missing build tools: ${need_pkgs[*]} (run as root to install them)" >&2
    exit 2
  fi
fi

stale=0
if [ ! -x "$bin" ] || [ ! -f "$build/build.ninja" ]; then
  stale=1
elif [ -n "$(find "$top/src" "$top/tools" "$top/include" "$top/CMakeLists.txt" \
                 -newer "$bin" -print -quit 2>/dev/null)" ]; then
  stale=1
fi
if [ "$stale" = 1 ]; then
  if [ ! -f "$build/build.ninja" ]; then
    # The tree ./run-tests uses (its preset, its flags): the tests it adds later build on it
    # without rebuilding what is here.
    (cd "$top" && cmake --preset release -DQVUC_WERROR=ON -DQVUC_BUILD_TESTS=OFF) >&2
  fi
  cmake --build "$build" --target uc >&2
fi
exec "$bin" "$@"
