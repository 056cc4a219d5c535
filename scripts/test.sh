#!/usr/bin/env bash
# Installs what the build and the tests need, builds into build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTILVO_FUZZ=ON >/dev/null
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"${TILVO_TEST_JOBS:-4}" "$@"
