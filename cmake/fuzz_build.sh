# Sourced by the fuzz scripts: the one clang build of the fuzz targets
# (libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz,
# configured alike by every script so that they share it without rebuilding.
fuzz_clang=/usr/bin/clang++

# fuzz_configure <source root>: configures <root>/build-fuzz; false without clang.
fuzz_configure() {
  local root=$1
  [[ -x $fuzz_clang ]] || return 1
  local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=/usr/bin/clang \
    -DCMAKE_CXX_COMPILER=$fuzz_clang -DLUMORA_FUZZ=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
}
