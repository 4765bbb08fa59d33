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
