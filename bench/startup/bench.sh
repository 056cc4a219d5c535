#!/usr/bin/env bash
# Start-up time and peak memory of the shell against the bare WebKit program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../tests/e2e/sandbox.sh" python3 "$here/startup.py" "$@"
