#!/usr/bin/env bash
# Runs every benchmark (bench/*/bench.sh) and prints each one's figures with their ratios
# against the baseline measured in the same run. Benchmarks are not tests: nothing here passes
# or fails on a figure.
#   bench/run.sh [BUILD_DIR]        (default: build)   BENCH_ROUNDS=N sets the rounds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

targets=(bare_webview)
if cmake --build "$build" --target help 2>/dev/null | grep -q 'tilvo-yq-korvane'; then
  targets+=(tilvo-yq-korvane)
fi
cmake --build "$build" -j6 --target "${targets[@]}" >/dev/null

export TILVO_BENCH_BUILD="$build"
export TILVO_BARE_WEBVIEW="$build/bench/bare_webview/bare_webview"
if [ -x "$build/shell/src/main/tilvo-yq-korvane" ]; then
  export TILVO_EXE="$build/shell/src/main/tilvo-yq-korvane"
fi

status=0
for script in "$root"/bench/*/bench.sh; do
  name=$(basename "$(dirname "$script")")
  echo "== $name"
  bash "$script" || { echo "$name: failed" >&2; status=1; }
done
exit $status
