#!/usr/bin/env bash
# Installs, builds and starts the tool against a virtual Veko II and the
# stand-in web services. The demo has a build tree of its own, build-demo/,
# whose web addresses are the stand-in's on this machine; build/ keeps the
# placeholders that a packager replaces. Only what runs here is built.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "run.sh: $*"; }

say "checking the packages it needs (installs only what is missing)"
scripts/install-deps.sh

port=47180
origin="http://127.0.0.1:$port"
# Both build trees share the compiler cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
say "configuring the demo build in build-demo/"
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DfirmwareServerRoot="$origin/fw/" -DcustomFirmwareFolder="$origin/downloads/firmware/" \
    -DmakerSupportPage="$origin/support/" -DfirmwareChangelogPage="$origin/changelog/" \
    -DmakerWebDomain="127.0.0.1" >/dev/null
say "building the tool, the virtual Veko and the stand-in web services"
cmake --build build-demo -j"$(nproc)" --target VekoConfigTool veko-testbed veko-web-services

say "starting the stand-in web services on $origin"
build-demo/testing/web_services/veko-web-services "$port" &
services=$!
trap 'kill "$services" 2>/dev/null || true' EXIT
sleep 0.5
kill -0 "$services" 2>/dev/null || { echo "run.sh: the stand-in web services did not start" >&2; exit 1; }

say "starting the tool on a virtual Veko II"
build-demo/testing/virtual_veko/veko-testbed --demo -- build-demo/source/app/veko-config-tool
