#!/usr/bin/env bash
# Runs a command with a display: without one, a private Xvfb server is started
# for the command's run.
set -euo pipefail

xvfb_pid=""
number_file=""
cleanup()
{
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$number_file" ] || rm -f "$number_file" "$number_file.log"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    number_file="$(mktemp)"
    # Xvfb tells of each display number it finds taken before it gets one:
    # its output is shown only when it does not start. Without -noreset the
    # server resets whenever its last client leaves, and a client connecting
    # meanwhile (a window manager started while a probe disconnects) is refused.
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset 3>"$number_file" 2>"$number_file.log" &
    xvfb_pid=$!
    # A busy machine can take seconds to start the server.
    for _ in $(seq 600); do
        [ -s "$number_file" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ ! -s "$number_file" ]; then
        cat "$number_file.log" >&2
        echo "with-display: Xvfb did not start within 30 s" >&2
        exit 1
    fi
    export DISPLAY=":$(cat "$number_file")"
fi

"$@"
