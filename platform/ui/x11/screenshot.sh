#!/usr/bin/env bash
# Shows the sample dialogs on a virtual X server (Xvfb, with openbox for the
# window frames when it is there) and saves each as a PNG, window frame
# included. Fails when a dialog does not appear or its picture is blank.
#   screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
# A tool's own screenshot script sources this file for the same set-up:
#   program=$(screenshot_program BUILD_DIR NAME); screenshot_start OUT_DIR
#   shoot [--window] NAME TITLE "$program" [ARGS...]; ...
set -euo pipefail

# screenshot_program BUILD_DIR NAME: prints the path of the build's program
# NAME; fails when the window front end or it was not built.
screenshot_program() {
  local program=$1/bin/$2
  [[ -e $1/bin/libplatform_ui_x11.so ]] || { echo "screenshot: no X11 front end (libfltk1.3-dev)" >&2; exit 1; }
  [[ -x $program ]] || { echo "screenshot: no $program" >&2; exit 1; }
  echo "$program"
}

# screenshot_start OUT_DIR: starts the X server (and openbox) for this shell,
# ended with it; the pictures go to OUT_DIR.
screenshot_start() {
  out=$1
  mkdir -p "$out"
  work=$(mktemp -d)
  pids=()
  trap screenshot_cleanup EXIT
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
}

screenshot_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# shoot [--window] NAME TITLE PROGRAM [ARGS...]: runs the program in a system
# root of its own and saves the window titled TITLE as NAME.png: the whole
# screen cut to the one window on it with its frame, or with --window the
# window alone without its frame (for a dialog over another window).
shoot() {
  local whole=1
  [[ $1 == --window ]] && { whole=; shift; }
  local name=$1 title=$2
  shift 2
  mkdir -p "$work/root-$name"
  env -u LUMORA_HEADLESS LUMORA_SYSROOT="$work/root-$name" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local found=
  for _ in $(seq 100); do
    if xwd -silent -name "$title" >/dev/null 2>&1; then found=1; break; fi
    sleep 0.1
  done
  [[ $found ]] || { echo "screenshot: no window \"$title\"" >&2; cat "$work/$name.log" >&2; exit 1; }
  sleep 0.7  # the first drawing
  if [[ $whole ]]; then
    xwd -silent -root | convert xwd:- -trim +repage "$out/$name.png"
  else
    xwd -silent -name "$title" | convert xwd:- "$out/$name.png"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # A real picture has many colours: text, frames, icons.
  local colours
  colours=$(identify -format '%k' "$out/$name.png")
  ((colours > 16)) || { echo "screenshot: $name.png is blank ($colours colours)" >&2; exit 1; }
  echo "screenshot: $out/$name.png ($colours colours)"
}

[[ ${BASH_SOURCE[0]} == "$0" ]] || return 0

build=$(realpath "${1:-build}")
sample=$(screenshot_program "$build" ui_x11_sample)
screenshot_start "${2:-$build/screenshots}"
shoot controls "Every control" "$sample" controls
shoot sheet "Lumora 5130 Properties" "$sample" sheet
shoot message "Lumora 5130" "$sample" message
