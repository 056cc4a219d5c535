#!/usr/bin/env bash
# Installs what the build needs, builds into build/ and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tilvo-yq-korvane
exec ./build/shell/src/main/tilvo-yq-korvane "$@"
