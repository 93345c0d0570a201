#!/usr/bin/env bash
# Installs what is missing, builds the updater and runs it.
#   scripts/run.sh            build and start the updater from the build folder
# Further arguments go to the updater (for example "doit").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DUPDATER_TESTS=OFF >/dev/null
cmake --build build-release --target update
exec build-release/update "$@"
