#!/usr/bin/env bash
# Configures and builds everything (tool, virtual device, tests) in build/.
# Debug information is line tables only (-g1): a stack from the tests'
# watchdog or a debugger still names every function, file and line, and the
# framework's largest files compile a fifth faster than with full -g.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j"$(nproc)"
