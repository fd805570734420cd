#!/usr/bin/env bash
# Runs a command with a display: without one, a private Xvfb server is started
# for the command's run. A server that does not come up is a fault of the test
# setup, not of the command: up to three are tried in turn, and when none
# starts, that is said so with each one's own output, and the command never runs.
set -euo pipefail

# A start is a few seconds at most, even on a busy machine; the limit only ends
# a server that will never report, and a quick start costs nothing.
start_limit=120
tries=3

xvfb_pid=""
work=""
cleanup()
{
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    [ -z "$work" ] || rm -rf "$work"
}
trap cleanup EXIT

# The server writes its display number, then the line's end.
reported() { [ "$(wc -l <"$1")" -ge 1 ]; }

# Starts one server, output kept in $work/output<try>. With -displayfd the
# server takes the first display number whose lock and socket are free and
# writes it once it accepts clients: no number is chosen here that another
# server could take first. Without -noreset the server resets whenever its last
# client leaves, and a client connecting meanwhile (a window manager started
# while a probe disconnects) is refused. Nothing here draws through OpenGL:
# without GLX the server loads no software renderer, whose start moves the
# server's thread onto every core in turn to learn the caches (each a wait of
# its own on a busy machine, whatever cores the test was given).
start_xvfb()
{
    local try=$1 number="$work/number$1" status=0
    : >"$number" # there before the server's shell opens it
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp -noreset -extension GLX 3>"$number" >"$work/output$try" 2>&1 &
    xvfb_pid=$!
    local deadline=$((SECONDS + start_limit))
    while [ "$SECONDS" -lt "$deadline" ] && ! reported "$number" && kill -0 "$xvfb_pid" 2>/dev/null; do
        sleep 0.05
    done
    if reported "$number" && kill -0 "$xvfb_pid" 2>/dev/null; then
        display=":$(head -n 1 "$number")"
        return 0
    fi
    if kill -0 "$xvfb_pid" 2>/dev/null; then
        kill -KILL "$xvfb_pid" 2>/dev/null || true
        echo "gave no display number within $start_limit s" >"$work/outcome$try"
    else
        wait "$xvfb_pid" || status=$?
        echo "exited with status $status before it gave a display number" >"$work/outcome$try"
    fi
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
    return 1
}

if [ -z "${DISPLAY:-}" ]; then
    work="$(mktemp -d)"
    display=""
    for try in $(seq "$tries"); do
        ! start_xvfb "$try" || break
    done
    if [ -z "$display" ]; then
        {
            echo "with-display: setup fault, not a test failure: no Xvfb server started in $tries tries."
            for try in $(seq "$tries"); do
                echo "Try $try $(cat "$work/outcome$try"). Its output:"
                sed 's/^/    /' "$work/output$try"
            done
        } >&2
        exit 1
    fi
    export DISPLAY="$display"
fi

"$@"
