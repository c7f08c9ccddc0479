#!/usr/bin/env bash
# Shows the button switch's dialog and its About box (opened from the
# dialog's system menu) on a virtual X server (the window front end's set-up,
# platform/ui/x11/screenshot.sh) and saves each as a PNG. Fails when a window does not appear or
# its picture is blank.
#   tools/BtnSwitch/screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
set -euo pipefail
source "$(dirname "$0")/../../platform/ui/x11/screenshot.sh"
build=$(realpath "${1:-build}")
program=$(screenshot_program "$build" BtnSwitch)
helper=$(screenshot_program "$build" btnswitch_screenshot_root)
screenshot_start "${2:-$build/screenshots}"

# Each shot's system root first gets the helper's scanners and events.
shoot btnswitch "KQ Button Disable Utility" bash -c '"$1" root && exec "$2"' - "$helper" "$program"
# The About box over the dialog, opened from its system menu: the box alone.
shoot --window btnswitch_about "About BtnSwitch" bash -c '"$1" root && exec "$1" about' - "$helper"
