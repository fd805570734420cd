#!/usr/bin/env bash
# Runs one test command. When it is still running after the limit (seconds),
# prints every thread's stack of it and of the processes it started, then
# kills them all, so that a hung test leaves its reason in the test's output.
# Usage: watchdog.sh <limit> <command> [args...]
set -u
limit=$1
shift

"$@" &
test_pid=$!

tree() # the process and its descendants, parents first
{
    echo "$1"
    local child
    for child in $(pgrep -P "$1"); do
        tree "$child"
    done
}

(
    # Stopping the watcher stops its sleep too, so nothing keeps the output open.
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$limit" </dev/null >/dev/null 2>&1 &
    sleeper=$!
    wait "$sleeper" || exit 0

    pids=$(tree "$test_pid")
    echo "watchdog: still running after ${limit} s; stacks of every thread follow" >&2
    command -v gdb >/dev/null || echo "watchdog: gdb is not installed, so no stacks" >&2
    for pid in $pids; do
        echo "watchdog: process $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
        gdb -batch -nx -ex "set pagination off" -ex "thread apply all bt" -p "$pid" </dev/null >&2 2>&1
    done
    kill -KILL $pids 2>/dev/null
) &
watcher=$!

wait "$test_pid"
status=$?
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
exit "$status"
