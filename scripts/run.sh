#!/usr/bin/env bash
# Installs what is missing, builds the browser and starts it on $DISPLAY.
# Arguments are passed to the browser (for example: -url http://host/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TESTS=OFF
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ostrel
exec "$BUILD/shell/ostrel" "$@"
