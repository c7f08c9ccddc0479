#!/usr/bin/env bash
# Builds the package and runs every test: a normal build, then the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer. Each benchmark also
# runs once, briefly, so it keeps working. Ends non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libvips-dev imagemagick python3-pil clang libclang-rt-14-dev libfltk1.3-dev xvfb x11-apps openbox)
if [[ $(id -u) -eq 0 ]]; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi
fi

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

run_suite build
platform/ui/x11/screenshot.sh build
tools/LcdView/screenshot.sh build
for b in build/bench/bench_*; do
  [[ -x $b ]] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.01 >/dev/null
done
# The scanner profile's fuzz target for a bounded time (skipped without clang).
imgdrv/engine/fuzz/run_profile_fuzz.sh 20
# A bounded fuzz run over the BMP readers and the byte stream (clang only).
imgdrv/pipeline/fuzz/run.sh 20
# The file parsers' fuzz targets (profile, INF reader, version resource, .reg text), 10 s each (clang only).
platform/fuzz/run.sh 10

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DLUMORA_SANITIZE=ON
