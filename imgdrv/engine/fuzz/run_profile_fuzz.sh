#!/usr/bin/env bash
# Builds the scanner profile's fuzz target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a bounded time, starting
# from a few packed profiles, with a fixed seed so that a run repeats. Skips, and succeeds, when clang or its fuzzer
# runtime is missing. Usage: run_profile_fuzz.sh [seconds, default 20]
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds=${1:-20}

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "profile fuzz: clang not found, skipped"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  echo "profile fuzz: clang has no libFuzzer runtime, skipped"
  exit 0
fi

dir=build-fuzz
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DLUMORA_SANITIZE=ON -DLUMORA_FUZZ=ON >/dev/null
cmake --build "$dir" --target scanprofile_fuzz spfpack

# Seeds: the built-in profile packed, and two small hand-made profiles.
corpus="$probe/corpus"
mkdir -p "$corpus"
"$dir/bin/spfpack" imgdrv/engine/profile/kqql5130.txt "$corpus/kqql5130.spf"
printf 'VERSION\n1.5\nSLIDE\n1 0 0\n0 1 0\n0 0 1\n' >"$probe/small.txt"
"$dir/bin/spfpack" "$probe/small.txt" "$corpus/small.spf"
cp "$probe/small.txt" "$corpus/small.txt"

export LUMORA_SYSROOT="$probe/root"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$dir/bin/scanprofile_fuzz" -seed=1 -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -artifact_prefix="$dir/" "$corpus" 2>"$probe/log" || {
  tail -40 "$probe/log"
  echo "profile fuzz: FAILED"
  exit 1
}
tail -2 "$probe/log"
echo "profile fuzz: nothing found in ${seconds} s"
