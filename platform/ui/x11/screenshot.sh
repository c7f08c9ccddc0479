#!/usr/bin/env bash
# Shows the sample dialogs on a virtual X server (Xvfb, with openbox for the
# window frames when it is there) and saves each as a PNG, window frame
# included. Fails when a dialog does not appear or its picture is blank.
#   screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
set -euo pipefail
build=$(realpath "${1:-build}")
out=${2:-$build/screenshots}
sample=$build/bin/ui_x11_sample
[[ -x $sample ]] || { echo "screenshot: no $sample (is libfltk1.3-dev installed?)" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

# shoot NAME MODE TITLE: runs the sample in MODE and saves the window titled
# TITLE as NAME.png.
shoot() {
  local name=$1 mode=$2 title=$3
  env -u LUMORA_HEADLESS LUMORA_SYSROOT="$work/root-$name" "$sample" "$mode" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local found=
  for _ in $(seq 100); do
    if xwd -silent -name "$title" -frame >/dev/null 2>&1; then found=1; break; fi
    sleep 0.1
  done
  [[ $found ]] || { echo "screenshot: no window \"$title\"" >&2; cat "$work/$name.log" >&2; exit 1; }
  sleep 0.5  # the first drawing
  # The whole screen, cut to the one window on it with its frame.
  xwd -silent -root | convert xwd:- -trim +repage "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # A real picture has many colours: text, frames, icons.
  local colours
  colours=$(identify -format '%k' "$out/$name.png")
  ((colours > 16)) || { echo "screenshot: $name.png is blank ($colours colours)" >&2; exit 1; }
  echo "screenshot: $out/$name.png ($colours colours)"
}

shoot controls controls "Every control"
shoot sheet sheet "Lumora 5130 Properties"
shoot message message "Lumora 5130"
