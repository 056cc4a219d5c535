#!/usr/bin/env bash
# Runs every benchmark (bench/*/bench.sh) and prints one table of all their figures, each with
# the baseline measured in the same run, the ratio and its target (bench/targets.tsv). Each
# benchmark's own output is kept in BUILD_DIR/bench/logs/. Benchmarks are not tests: nothing
# here passes or fails on a figure.
#   bench/run.sh [BUILD_DIR]        (default: build)   BENCH_ROUNDS=N sets the rounds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)

targets=(bare_webview run_measured)
if cmake --build "$build" --target help 2>/dev/null | grep -q 'tilvo-yq-korvane'; then
  targets+=(tilvo-yq-korvane)
fi
cmake --build "$build" -j4 --target "${targets[@]}" >/dev/null

export TILVO_BENCH_BUILD="$build"
export TILVO_BARE_WEBVIEW="$build/bench/bare_webview/bare_webview"
if [ -x "$build/shell/src/main/tilvo-yq-korvane" ]; then
  export TILVO_EXE="$build/shell/src/main/tilvo-yq-korvane"
fi

logs="$build/bench/logs"
mkdir -p "$logs"
rm -f "$logs"/*.out "$logs"/*.err
status=0
for script in "$root"/bench/*/bench.sh; do
  name=$(basename "$(dirname "$script")")
  echo "== $name" >&2
  if ! bash "$script" >"$logs/$name.out" 2>"$logs/$name.err"; then
    echo "$name: failed (see $logs/$name.err)" >&2
    status=1
  fi
done
python3 "$root/bench/figures.py" table "$logs"/*.out
echo "(each benchmark's output: $logs)"
exit $status
