#!/usr/bin/env bash
# Builds the BMP fuzz target with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for a bounded time, seeded with the
# BMP suite. Usage: run.sh [seconds] (default 20). Skips when clang is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
seconds=${1:-20}
source "$root/cmake/fuzz_build.sh"
if ! fuzz_configure "$root"; then
  echo "fuzz: $fuzz_clang is missing; skipped"
  exit 0
fi
build=$root/build-fuzz
cmake --build "$build" --target imgpipeline_fuzz -j "$(nproc)"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Each seed gets a first byte that picks chunk size and switches.
n=0
for f in "$root"/testdata/bmpsuite/*/*.bmp; do
  [[ -f $f ]] || continue
  { printf "\\$(printf '%03o' $((n % 256)))"; cat "$f"; } >"$corpus/seed$n"
  n=$((n + 1))
done
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$corpus"
log=$build/fuzz.log
if ! "$build/bin/imgpipeline_fuzz" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$build/" "$corpus" >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: a finding; the input is in $build/ (crash-*, leak-*, oom-* or timeout-*)"
  exit 1
fi
echo "fuzz: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log"), no finding"
