# Sourced by the test scripts: `run_ctest BUILD_DIR [ctest arguments...]` runs
# the suites in BUILD_DIR, as many at once as the processors allow. A device
# test asks for half a processor and any other test for a whole one (see
# tests/Scheduling.cmake); this machine has 100 slots of the "cpu" resource per
# processor the scripts may use (JOBS, or every one).
run_ctest()
{
    local dir=$1
    shift
    local cores="${JOBS:-$(nproc)}"
    local resources
    resources="$(cd "$dir" && pwd)/cpu-resources.json"
    printf '{"version":{"major":1,"minor":0},"local":[{"cpu":[{"id":"0","slots":%d}]}]}\n' \
        $((100 * cores)) >"$resources"
    (cd "$dir" && ctest -j$((2 * cores)) --resource-spec-file "$resources" --output-on-failure "$@")
}
