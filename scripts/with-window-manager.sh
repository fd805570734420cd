#!/usr/bin/env bash
# Runs a command on the current display with openbox managing its windows, as
# on a desktop: placement, frames and focus then come from a window manager.
set -euo pipefail

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true' EXIT
# A command started before openbox manages the display would run without it.
for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "with-window-manager: openbox did not start within 30 s" >&2
    exit 1
fi

"$@"
