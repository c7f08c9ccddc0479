#!/usr/bin/env bash
# Builds the fuzz targets of the file parsers (the profile functions, set-up's
# INF reader, the version-resource reader and the .reg text parser) with clang
# (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# for a bounded time from a few seeds, with a fixed seed so a run repeats.
# Usage: run.sh [seconds per target, default 10] [target...]. Skips when clang
# is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(platform_profile_fuzz readinf_fuzz platform_version_fuzz platform_regtext_fuzz)
source "$root/cmake/fuzz_build.sh"
if ! fuzz_configure "$root"; then
  echo "parser fuzz: $fuzz_clang is missing; skipped"
  exit 0
fi
build=$root/build-fuzz
cmake --build "$build" --target "${targets[@]}" -j "$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/parser-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
seeds=$root/platform/fuzz/seeds
# Each seed gets the choice bytes its target reads first.
seed() {  # seed <target> <prefix bytes, octal escapes> <file>
  mkdir -p "$work/$1"
  { printf "$2"; cat "$3"; } >"$work/$1/$(basename "$3")-$(printf '%s' "$2" | tr -dc '0-9')"
}
for p in '\001\003\007' '\026\077\320' '\000\000\000'; do
  seed platform_profile_fuzz "$p" "$seeds/profile.ini"
  seed platform_profile_fuzz "$p" "$root/hosts/lumora/inf/imgdrv.inf"
done
for p in '\000\005' '\001\037' '\002\000'; do
  seed readinf_fuzz "$p" "$root/hosts/lumora/inf/imgdrv.inf"
  seed readinf_fuzz "$p" "$seeds/profile.ini"
done
seed platform_version_fuzz '' "$seeds/version.dll"
seed platform_version_fuzz '' "$seeds/version_block.bin"
seed platform_regtext_fuzz '' "$seeds/hive.reg"

export LUMORA_SYSROOT=$work/root
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The profile readers parse the whole file on every call: short files cover more in the time.
declare -A max_len=([platform_profile_fuzz]=2048 [readinf_fuzz]=2048)
for t in "${targets[@]}"; do
  log=$build/$t.log
  if ! "$build/bin/$t" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -max_len="${max_len[$t]:-8192}" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/$t-" "$work/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$t: a finding; the input is in $build/ ($t-crash-*, -leak-*, -oom-* or -timeout-*)"
    exit 1
  fi
  echo "$t: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log"), no finding"
done
