#!/usr/bin/env bash
# Runs one test process on a display of its own, so that no window of a
# parallel test can take its keyboard focus or cover its window. With
# VEKO_TEST_WINDOW_MANAGER=1, openbox manages that display, as on a desktop.
# The command (the test's watchdog, then the test) starts once both are up.
set -euo pipefail
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
manager=()
[ "${VEKO_TEST_WINDOW_MANAGER:-}" != 1 ] || manager=("$scripts/with-window-manager.sh")
exec env -u DISPLAY "$scripts/with-display.sh" "${manager[@]}" "$@"
