#!/usr/bin/env bash
# Shows btnpanel's two pages and its Maintenance dialog on a virtual X server
# (the window front end's set-up, platform/ui/x11/screenshot.sh) and saves
# each window as a PNG. Fails when a window does not appear or its picture is
# blank.
#   screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build, BUILD_DIR/screenshots)
set -euo pipefail
source "$(dirname "$0")/../../platform/ui/x11/screenshot.sh"
build=$(realpath "${1:-build}")
screens=$(screenshot_program "$build" btnpanel_screens)
screenshot_start "${2:-$build/screenshots}"

# The sheet opened on a page, the maintenance dialog over the information
# page opened by a click on its button: each window alone.
shoot --window buttons "KQ Key Mapping--KQ Lumora 5630" "$screens" buttons
shoot --window info "KQ Key Mapping--KQ Lumora 5630" "$screens" info
shoot --window maintenance "Maintenance" "$screens" maintenance
