#!/usr/bin/env bash
# Page-command round trip of the framework against a bare WebKit message with reply.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${TILVO_BENCH_BUILD:-$here/../../build}
cmake --build "$build" -j4 --target ipc_bench >/dev/null
out=$("$here/../../tests/framework/with_display.sh" "$build/bench/ipc/ipc_bench" "${BENCH_ROUNDS:-3}")
printf '%s\n' "$out"
# The two medians as one figure line (bench/figures.py).
per_call() { printf '%s\n' "$out" | sed -n "s/^ *$1: *\([0-9.]*\) ms\$/\1/p"; }
bare=$(per_call "bare script message with reply")
framework=$(per_call "framework invoke")
[ -n "$bare" ] && [ -n "$framework" ] || { echo "ipc: no per-call figures in the output" >&2; exit 1; }
printf 'figure\tipc.round_trip\tbare script message with reply\t%s\t%s\tms\n' "$bare" "$framework"
bare_burst=$(per_call "bare burst")
framework_burst=$(per_call "framework burst")
[ -n "$bare_burst" ] && [ -n "$framework_burst" ] || { echo "ipc: no burst figures in the output" >&2; exit 1; }
printf 'figure\tipc.burst\tbare script messages fired at once\t%s\t%s\tms\n' "$bare_burst" "$framework_burst"
