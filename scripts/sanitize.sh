#!/usr/bin/env bash
# The sanitizer pass: builds the tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/ and runs the pure, device,
# network, gui and window suites (any ctest arguments given are added); then
# builds the fuzz targets with clang and libFuzzer into build-fuzz/ and runs
# each one for FUZZ_SECONDS (30 by default) on its seed corpus.
# Any sanitizer report or broken fuzz property fails the pass.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
jobs="${JOBS:-$(nproc)}"
fuzz_seconds="${FUZZ_SECONDS:-30}"
scripts/install-deps.sh

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEKO_SANITIZE=address,undefined >/dev/null
cmake --build build-sanitize -j"$jobs"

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
# The backup timing test holds a wall-clock budget that says nothing under the
# sanitizer's slowdown.
(cd build-sanitize && ../scripts/with-display.sh ctest -j"$jobs" --repeat until-pass:3 \
    -E "Sweep|WindowLibusbTest|LargestFileTakesWellUnderOneTick" --output-on-failure "$@")

# A test that passed on a later try may still have had a report on an earlier
# one; the log keeps the output of every try.
reports="$(grep -E "^==[0-9]+==ERROR: |: runtime error: " build-sanitize/Testing/Temporary/LastTest.log || true)"
if [ -n "$reports" ]; then
    echo "$reports"
    echo "Sanitizer reports came from tests that passed on a later try: see build-sanitize/Testing/Temporary/LastTest.log"
    exit 1
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEKO_SANITIZE=address,undefined -DVEKO_FUZZ=ON -DVEKO_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target veko_fuzz_targets -j"$jobs"

# New inputs go to a scratch folder; the committed seeds stay as they are.
for target in build-fuzz/tests/fuzz/fuzz_*; do
    name="${target##*/fuzz_}"
    work="build-fuzz/fuzz-work/$name"
    rm -rf "$work" && mkdir -p "$work/corpus"
    echo "Fuzzing $name for $fuzz_seconds s"
    if ! "$target" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$name" >"$work/log" 2>&1; then
        tail -n 60 "$work/log"
        echo "fuzz_$name failed: the input is in $work/"
        exit 1
    fi
    grep -E "^(Done|stat::number_of_executed_units)" "$work/log" | head -n 1
done
echo "Sanitizer pass done in $SECONDS s"
