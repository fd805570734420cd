#!/usr/bin/env bash
# Installs, builds and starts the tool against a virtual Veko II.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/testing/virtual_veko/veko-testbed --demo -- build/source/app/veko-config-tool
