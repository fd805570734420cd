#!/usr/bin/env bash
# Installs, builds and runs every test suite. Window tests need a display:
# without one, a private Xvfb server is started for the run.
# VEKO_BESIDE_SUITES may name a command to run beside the suites at idle
# priority, its output going to VEKO_BESIDE_LOG (build/beside-suites.log by
# default); .ci/run builds the sanitizer tree there, since the suites mostly
# wait for time-outs and leave the cores idle.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
source scripts/ctest.sh
scripts/install-deps.sh

phase build
scripts/build.sh

beside=""
if [ -n "${VEKO_BESIDE_SUITES:-}" ]; then
    beside_log="${VEKO_BESIDE_LOG:-$PWD/build/beside-suites.log}"
    echo "Beside the suites, at idle priority: $VEKO_BESIDE_SUITES (output in $beside_log)"
    setsid chrt --idle 0 bash -c "$VEKO_BESIDE_SUITES" >"$beside_log" 2>&1 &
    beside=$!
fi

phase suites
# Each window test process starts a display of its own; a test that fails
# fails the run.
status=0
run_ctest build "$@" || status=$?
# The message boxes, file dialogs and the tool's own window once more under a
# window manager, as on a desktop.
if [ "$status" -eq 0 ] && [ $# -eq 0 ]; then
    VEKO_TEST_WINDOW_MANAGER=1 run_ctest build -R 'FrameworkAlertBox|FrameworkFileDialog|DesktopKeys|WindowLooks|EndToEnd|PickerNotice' || status=$?
fi
if [ "$status" -ne 0 ]; then
    [ -z "$beside" ] || kill -- "-$beside" 2>/dev/null || true
    exit "$status"
fi
phase_end

if [ -n "$beside" ]; then
    phase "wait for beside"
    wait "$beside" || status=$?
    phase_end
    cat "$beside_log"
    [ "$status" -eq 0 ]
fi
