#!/usr/bin/env bash
# The update chunk path: its native work against `base64 -d` to a file, then the whole road
# from a page when the program is built.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${TILVO_BENCH_BUILD:-$here/../../build}
cmake --build "$build" -j4 --target update_bench >/dev/null
"$build/bench/update/update_bench"
if [ -n "${TILVO_EXE:-}" ]; then
  "$here/../../tests/e2e/sandbox.sh" python3 "$here/page_road.py"
else
  echo "page road: skipped (the program is not built)"
fi
