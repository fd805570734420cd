# Sourced by the test scripts: `run_ctest BUILD_DIR [ctest arguments...]` runs
# the suites in BUILD_DIR, as many at once as the processors allow. ctest has
# two slots per processor the scripts may use (JOBS, or every one): a device
# test takes one, half a processor, and any other test two (see
# tests/Scheduling.cmake).
run_ctest()
{
    local dir=$1
    shift
    local cores="${JOBS:-$(nproc)}"
    (cd "$dir" && ctest -j$((2 * cores)) --output-on-failure "$@")
}
