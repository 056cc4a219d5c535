#!/usr/bin/env bash
# Page-command round trip of the framework against a bare WebKit message with reply.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${TILVO_BENCH_BUILD:-$here/../../build}
cmake --build "$build" -j6 --target ipc_bench >/dev/null
exec "$here/../../tests/framework/with_display.sh" "$build/bench/ipc/ipc_bench" "${BENCH_ROUNDS:-3}"
