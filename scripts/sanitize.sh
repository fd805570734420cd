#!/usr/bin/env bash
# The sanitizer pass: builds the tests and the fuzz targets with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/, runs the
# pure, device, network, gui and window suites (any ctest arguments given are
# added), then runs each fuzz target for FUZZ_SECONDS (30 by default) on its
# seed corpus, as many at once as there are cores.
# Any sanitizer report or broken fuzz property fails the pass.
# VEKO_SANITIZE_BUILD_ONLY=1 stops after the build (.ci/run builds beside the
# normal suites).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/phases.sh
source scripts/ctest.sh
root="$PWD"
jobs="${JOBS:-$(nproc)}"
fuzz_seconds="${FUZZ_SECONDS:-30}"
scripts/install-deps.sh

phase "sanitizer build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVEKO_SANITIZE=address,undefined -DVEKO_FUZZ=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
if [ "${VEKO_SANITIZE_BUILD_ONLY:-}" = 1 ]; then
    phase_end " (beside the suites)"
    exit 0
fi

phase "sanitizer suites"
# umockdev's preload comes before the ASan runtime, and logging to a file
# crashes under it: reports go to standard error.
supp="$root/tests/sanitizers"
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The fault sweeps repeat the device tests' code paths a thousand times over,
# mostly waiting for time-outs; the normal test run covers them.
# WindowLibusbTest starves the process of file descriptors. The vptr check
# probes each object type it meets for the first time through a pipe, and
# without descriptors it takes every such type for an invalid one.
run_ctest build-sanitize -E "Sweep|WindowLibusbTest" "$@"

# A report from a process a test started and then stopped on purpose, such as
# the tool's own binary, fails no test by itself; the log keeps every output.
reports="$(grep -E "^==[0-9]+==ERROR: |: runtime error: " build-sanitize/Testing/Temporary/LastTest.log || true)"
if [ -n "$reports" ]; then
    echo "$reports"
    echo "Sanitizer reports in the suites' output: see build-sanitize/Testing/Temporary/LastTest.log"
    exit 1
fi

phase fuzz
# Each target runs on its own core. New inputs go to a scratch folder; the
# committed seeds stay as they are. The limit per input only ends a hang: a
# seed can take seconds under the sanitizer on a busy machine.
fuzz()
{
    local target=$1 name="${1##*/fuzz_}"
    local work="build-sanitize/fuzz-work/$name"
    rm -rf "$work" && mkdir -p "$work/corpus"
    local status=0
    "$target" -max_total_time="$fuzz_seconds" -timeout=300 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$name" >"$work/log" 2>&1 || status=$?
    echo "$status" >"$work/status"
}

targets=(build-sanitize/tests/fuzz/fuzz_*)
echo "Fuzzing ${#targets[@]} targets for $fuzz_seconds s each, $jobs at once"
for target in "${targets[@]}"; do
    while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    fuzz "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
    name="${target##*/fuzz_}"
    work="build-sanitize/fuzz-work/$name"
    if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
        tail -n 60 "$work/log"
        echo "fuzz_$name failed: the input is in $work/"
        failed=1
    else
        echo "fuzz_$name: $(grep -E "^(Done|stat::number_of_executed_units)" "$work/log" | head -n 1)"
    fi
done
[ "$failed" -eq 0 ]
phase_end
echo "Sanitizer pass done in $SECONDS s"
