#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what the root .clang-format makes of it.
# With --fix, formats those files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
[ "${1:-}" = "--fix" ] && fix=1
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "check-format: $format not found" >&2; exit 1; }
drift=()
while IFS= read -r -d '' f; do
  if [ $fix = 1 ]; then
    "$format" -i "$f"
  elif ! "$format" "$f" | cmp -s - "$f"; then
    drift+=("$f")
  fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#drift[@]} -gt 0 ]; then
  echo "check-format: these files are not formatted by .clang-format (run scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
