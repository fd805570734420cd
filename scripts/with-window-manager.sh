#!/usr/bin/env bash
# Runs a command on the current display with openbox managing its windows, as
# on a desktop: placement, frames and focus then come from a window manager.
# When openbox does not come up, that is a fault of the test setup, not of the
# command: it is said so with openbox's own output, and the command never runs.
set -euo pipefail

# Its own configuration and cache folders: parallel instances share no log
# file, and a configuration left in the home folder changes nothing.
wm_dir="$(mktemp -d)"
mkdir -p "$wm_dir/config" "$wm_dir/cache"
XDG_CONFIG_HOME="$wm_dir/config" XDG_CACHE_HOME="$wm_dir/cache" \
    openbox --sm-disable >"$wm_dir/output" 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true; rm -rf "$wm_dir"' EXIT

# openbox names its check window on the root before it reads the display's
# requests, and a window mapped in between is never managed: it stays unmapped.
# So openbox counts as managing the display once it has framed a window of
# ours; a probe whose map request went unheard is replaced by a new one.
probe_framed()
{
    xmessage -name veko-wm-probe -timeout 30 "." >/dev/null 2>&1 &
    local probe=$! framed=1
    for _ in $(seq 40); do
        if xwininfo -name veko-wm-probe -tree 2>/dev/null | grep "Parent window id" | grep -vq "the root window"; then
            framed=0
            break
        fi
        sleep 0.05
    done
    kill "$probe" 2>/dev/null || true
    wait "$probe" 2>/dev/null || true
    return "$framed"
}

managed()
{
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && probe_framed
}

# A command started before openbox manages the display would run without it.
# It takes seconds; the limit only ends a start that will never come.
start_limit=180
ready=""
deadline=$((SECONDS + start_limit))
while [ "$SECONDS" -lt "$deadline" ] && kill -0 "$wm_pid" 2>/dev/null; do
    if managed; then
        ready=1
        break
    fi
    sleep 0.05
done
if [ -z "$ready" ]; then
    if kill -0 "$wm_pid" 2>/dev/null; then
        problem="did not manage display $DISPLAY within $start_limit s"
    else
        status=0
        wait "$wm_pid" || status=$?
        problem="exited with status $status before it managed display $DISPLAY"
    fi
    {
        echo "with-window-manager: setup fault, not a test failure: openbox $problem. Its output:"
        sed 's/^/    /' "$wm_dir/output"
    } >&2
    exit 1
fi

"$@"
