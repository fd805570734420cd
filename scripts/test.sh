#!/usr/bin/env bash
# Installs, builds and runs every test suite. Window tests need a display:
# without one, a private Xvfb server is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

cd build
../scripts/with-display.sh ctest -j"$(nproc)" --output-on-failure "$@"
