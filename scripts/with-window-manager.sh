#!/usr/bin/env bash
# Runs a command on the current display with openbox managing its windows, as
# on a desktop: placement, frames and focus then come from a window manager.
set -euo pipefail

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
trap 'kill "$wm_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
done

"$@"
