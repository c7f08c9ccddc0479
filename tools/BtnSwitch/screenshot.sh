#!/usr/bin/env bash
# Shows the button switch's dialog and its About box on a virtual X server
# (Xvfb, with openbox for the window frames when it is there) and saves each
# as a PNG, window frame included. Fails when a window does not appear or its
# picture is blank.
#   tools/BtnSwitch/screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
set -euo pipefail
build=$(realpath "${1:-build}")
out=${2:-$build/screenshots}
program=$build/bin/BtnSwitch
helper=$build/bin/btnswitch_screenshot_root
for f in "$program" "$helper"; do [[ -x $f ]] || { echo "screenshot: no $f" >&2; exit 1; }; done
[[ -e $build/bin/libplatform_ui_x11.so ]] || { echo "screenshot: no X11 front end (is libfltk1.3-dev installed?)" >&2; exit 1; }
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
[[ -s $work/display ]] || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

export LUMORA_SYSROOT=$work/root
unset LUMORA_HEADLESS
"$helper" root

# wait_for TITLE: until a window of that title is shown.
wait_for() {
  for _ in $(seq 100); do
    xwd -silent -name "$1" -frame >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "screenshot: no window \"$1\"" >&2
  cat "$work/btnswitch.log" >&2
  exit 1
}

# save NAME: the whole screen, cut to what is on it, checked for content.
save() {
  sleep 0.5  # the first drawing
  xwd -silent -root | convert xwd:- -trim +repage "$out/$1.png"
  local colours
  colours=$(identify -format '%k' "$out/$1.png")
  ((colours > 16)) || { echo "screenshot: $1.png is blank ($colours colours)" >&2; exit 1; }
  echo "screenshot: $out/$1.png ($colours colours)"
}

"$program" >"$work/btnswitch.log" 2>&1 &
pid=$!
pids+=($pid)
wait_for "KQ Button Disable Utility"
save btnswitch
kill "$pid"
wait "$pid" 2>/dev/null || true
"$helper" about >"$work/btnswitch.log" 2>&1 &
pids+=($!)
wait_for "About BtnSwitch"
save btnswitch_about
