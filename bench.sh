#!/usr/bin/env bash
# The image pipeline's stages side by side with libvips and ImageMagick on a
# 600-dpi A4 page (LINES=n for fewer lines), one thread each, in megapixels
# per second, with the speed targets checked: the smoother and the soften
# filter at least as fast as vips conv with a 3x3 integer mask, the matrix at
# least as fast as vips recomb, the Laplacian sharpener at least as fast as
# vips conv with the same Laplacian. vips sharpen, vips rot and ImageMagick's
# Floyd-Steinberg are reported beside them without a target. Ends non-zero
# when a target is missed.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ libbenchmark-dev libvips-dev imagemagick python3)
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

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_pipeline_filters bench_pipeline_post -j "$(nproc)"

lines=${LINES:-7016}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export LUMORA_BENCH_LINES=$lines
for b in pipeline_filters pipeline_post; do
  echo "== bench_$b, 4960 x $lines pixels"
  LUMORA_BENCH_PGM=$out/grey.pgm "$build/bench/bench_$b" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_out="$out/$b.json" --benchmark_out_format=json >/dev/null
done

# ImageMagick's own program (a PATH entry of that name may be something else).
magick=/usr/bin/convert
if [[ -x $magick ]] && "$magick" -version 2>/dev/null | grep -q ImageMagick; then
  export MAGICK=$magick
fi

python3 - "$out" "$lines" <<'EOF'
import json, os, subprocess, sys, time

out, lines = sys.argv[1], int(sys.argv[2])
pixels = 4960 * lines
rates = {}
for name in ("pipeline_filters", "pipeline_post"):
    with open(os.path.join(out, name + ".json")) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") == "median" and "MP/s" in b:
                rates[b["run_name"].replace("/real_time", "")] = b["MP/s"]

def best_seconds(args, runs=3):
    best = None
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t = time.perf_counter() - t
        best = t if best is None else min(best, t)
    return best

magick = os.environ.get("MAGICK")
if magick:
    pgm = os.path.join(out, "grey.pgm")
    limits = [magick, "-limit", "thread", "1", pgm]
    whole = best_seconds(limits + ["-dither", "FloydSteinberg", "-monochrome", os.path.join(out, "out.pbm")])
    plain = best_seconds(limits + [os.path.join(out, "copy.pgm")])  # read and write, nothing done
    rates["convert FloydSteinberg (whole program)"] = pixels / whole / 1e6
    if whole > plain:
        rates["convert FloydSteinberg (less read and write)"] = pixels / (whole - plain) / 1e6

# (ours, theirs, must be at least as fast)
pairs = [
    ("BM_Tsmooth5Colour600dpi", "BM_VipsConvBoxColour600dpi", True),
    ("BM_TsoftenCenterColour600dpi", "BM_VipsConvLaplacianColour600dpi", True),
    ("BM_TmatrixMultA4", "BM_VipsRecombA4", True),
    ("BM_TsharpMapA4", "BM_VipsConvLaplacianA4", True),
    ("BM_TsharpMapA4", "BM_VipsSharpenA4", False),
    ("BM_Trotate90A4/90", "BM_VipsRotA4/90", False),
    ("BM_Trotate90A4/270", "BM_VipsRotA4/270", False),
    ("BM_Trotate90A4/180", "BM_VipsRotA4/180", False),
    ("BM_TdiffusionBilevelA4", "convert FloydSteinberg (whole program)", False),
    ("BM_TdiffusionBilevelA4", "convert FloydSteinberg (less read and write)", False),
]
missed = 0
print(f"\n{'ours':30} {'MP/s':>8}   {'beside':44} {'MP/s':>8} {'ratio':>6}  target")
for ours, theirs, gated in pairs:
    a, b = rates.get(ours), rates.get(theirs)
    if a is None or b is None:
        print(f"{ours:30} {'-' if a is None else f'{a:8.1f}':>8}   {theirs:44} {'not measured':>8}")
        if gated:
            missed += 1
        continue
    verdict = ("met" if a >= b else "MISSED") if gated else "-"
    missed += verdict == "MISSED"
    print(f"{ours:30} {a:8.1f}   {theirs:44} {b:8.1f} {a / b:6.2f}  {verdict}")
sys.exit(1 if missed else 0)
EOF
