#!/usr/bin/env bash
# Installs, builds and runs every test suite. Window tests need a display:
# without one, a private Xvfb server is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

cd build
# Window tests share one display, and a window of a parallel test can take the
# keyboard focus another test waits for: a failed test gets two more tries.
../scripts/with-display.sh ctest -j"$(nproc)" --repeat until-pass:3 --output-on-failure "$@"
# The message boxes, file dialogs and the tool's own window once more under a
# window manager, as on a desktop.
[ $# -gt 0 ] || ../scripts/with-display.sh ../scripts/with-window-manager.sh \
    ctest --repeat until-pass:3 --output-on-failure -R 'FrameworkAlertBox|FrameworkFileDialog|EndToEnd'
