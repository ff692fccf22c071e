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
# Data every Debian machine has, to stdout: "man" the man pages as troff text, "src" Python's
# standard library and /usr/include, "lib" the shared libraries. (A reader that stops early,
# such as head, makes the commands before it die of SIGPIPE, which is fine.)
corpus() {
  case "$1" in
    man) find /usr/share/man -name '*.gz' -type f 2>/dev/null | sort | xargs -r zcat 2>/dev/null ||
           true ;;
    src) { find /usr/lib/python3* -name '*.py' -type f; find /usr/include -type f; } 2>/dev/null |
           sort | xargs -r cat 2>/dev/null || true ;;
    lib) find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 1 -name '*.so*' -type f 2>/dev/null |
           sort | xargs -r cat 2>/dev/null || true ;;
  esac
}
# stdin repeated up to $mb MiB into the file $1 (left empty when stdin is).
fill() {
  cat > "$1.one"
  : > "$1"
  [ -s "$1.one" ] || { rm "$1.one"; return 0; }
  while [ "$(stat -c %s "$1")" -lt $((mb * 1048576)) ]; do cat "$1.one" >> "$1"; done
  truncate -s $((mb * 1048576)) "$1"
  rm "$1.one"
}
trap 'rm -rf "$work"' EXIT
