#!/usr/bin/env bash
# Shows the panel text viewer with a text received over its pipe on a virtual
# X server (the window front end's set-up, platform/ui/x11/screenshot.sh) and
# saves the window as a PNG. Fails when it does not appear or is blank.
#   screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
set -euo pipefail
source "$(dirname "$0")/../../platform/ui/x11/screenshot.sh"
build=$(realpath "${1:-build}")
screens=$(screenshot_program "$build" lcdview_screens)
screenshot_start "${2:-$build/screenshots}"

shoot received "KQ Lumora Panel Echo" "$screens"
