# Sourced by the benchmark scripts: installs the peers named (as root, when missing), builds
# the release tool and the data generator, and makes a work directory removed at exit.
# Sets top, build, uc, gen and work. Usage: . bench/common.sh PACKAGE...
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$top/build"
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { [ "$(id -u)" = 0 ] && apt-get install -y -qq "$p" >/dev/null; }
done
cmake --preset release -DQVUC_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target uc bench_datagen bench_codec bench_memory >/dev/null
uc="$build/uc"
gen="$build/bench/bench_datagen"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
