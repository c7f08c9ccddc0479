#!/usr/bin/env bash
# Shows btnpanel's two pages and its Maintenance dialog on a virtual X server
# (Xvfb, openbox for the frames when it is there) and saves each window as a
# PNG. Fails when a window does not appear or its picture is blank.
#   screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
set -euo pipefail
build=$(realpath "${1:-build}")
out=${2:-$build/screenshots}
screens=$build/bin/btnpanel_screens
[[ -x $screens ]] || { echo "screenshot: no $screens" >&2; exit 1; }
[[ -e $build/bin/libplatform_ui_x11.so ]] || { echo "screenshot: no X11 front end (libfltk1.3-dev)" >&2; exit 1; }
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

# shoot NAME PAGE TITLE: opens the sheet on PAGE and saves the window titled
# TITLE, with its frame, as NAME.png.
shoot() {
  local name=$1 page=$2 title=$3
  mkdir -p "$work/root-$name"
  env -u LUMORA_HEADLESS LUMORA_SYSROOT="$work/root-$name" "$screens" "$page" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local found=
  for _ in $(seq 100); do
    if xwd -silent -name "$title" -frame >/dev/null 2>&1; then found=1; break; fi
    sleep 0.1
  done
  [[ $found ]] || { echo "screenshot: no window \"$title\"" >&2; cat "$work/$name.log" >&2; exit 1; }
  sleep 0.7  # the first drawing
  xwd -silent -name "$title" -frame | convert xwd:- "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local colours
  colours=$(identify -format '%k' "$out/$name.png")
  ((colours > 16)) || { echo "screenshot: $name.png is blank ($colours colours)" >&2; exit 1; }
  echo "screenshot: $out/$name.png ($colours colours)"
}

shoot buttons buttons "KQ Key Mapping--KQ Lumora 5630"
shoot info info "KQ Key Mapping--KQ Lumora 5630"
shoot maintenance maintenance "Maintenance"
