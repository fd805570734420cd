#!/usr/bin/env bash
# Runs a command with a display: without one, a private Xvfb server is started
# for the command's run.
set -euo pipefail

xvfb_pid=""
cleanup() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>/tmp/veko-xvfb-display.$$ &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s /tmp/veko-xvfb-display.$$ ] && break
        sleep 0.1
    done
    export DISPLAY=":$(cat /tmp/veko-xvfb-display.$$)"
    rm -f /tmp/veko-xvfb-display.$$
fi

"$@"
