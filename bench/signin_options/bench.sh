#!/usr/bin/env bash
# The sign-in state option as a whole process against `secret-tool lookup`, in a D-Bus session
# with an unlocked keyring.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${TILVO_BENCH_BUILD:-$here/../../build}
if [ -z "${TILVO_EXE:-}" ]; then
  echo "signin_options: skipped (the program is not built)" >&2
  exit 0
fi
cmake --build "$build" -j4 --target run_measured >/dev/null
export TILVO_RUN_MEASURED="$build/bench/signin_options/run_measured"
export TILVO_SIGNIN_SERVICE=${TILVO_SIGNIN_SERVICE:-$(sed -n 's/^TILVO_SIGNIN_SERVICE:STRING=//p' "$build/CMakeCache.txt")}
exec "$here/../../tests/e2e/sandbox.sh" python3 "$here/options.py" "$@"
