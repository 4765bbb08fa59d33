# Sourced by the other scripts: where things are and how the build is configured.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${KORVID_BUILD_DIR:-$root/build}"
fuzz_dir="${KORVID_FUZZ_BUILD_DIR:-$root/build-fuzz}"
jobs="${KORVID_JOBS:-$(nproc)}"
test_jobs="${KORVID_TEST_JOBS:-$((jobs * 2))}"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

configure_main() {
  local werror=OFF
  if [ -n "${CI:-}" ]; then werror=ON; fi
  cmake -S "$root" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE="${KORVID_BUILD_TYPE:-Debug}" \
    -DKORVID_WERROR="$werror" "$@" >/dev/null
}

configure_fuzz() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVID_FUZZ=ON -DKORVID_TESTS=OFF -DKORVID_BENCH=OFF >/dev/null
}

# Makes the Debian package of the build in folder $1 with CPack, into folder $2; prints its path.
make_deb() {
  rm -f "$2"/korvid-ipod-copy_*.deb
  (cd "$1" && cpack -G DEB -B "$2" >/dev/null)
  ls "$2"/korvid-ipod-copy_*.deb
}

# lintian on the package $1: an error fails, the warnings and notes are shown.
lint_deb() {
  lintian --fail-on error --display-info --tag-display-limit 0 "$1"
}
