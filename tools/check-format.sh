#!/usr/bin/env bash
# Checks that every tracked C++ file is as clang-format (.clang-format) makes
# it; writes nothing. Lists the files that differ and fails if there are any.
# To format one: clang-format -i FILE. tools/test.sh runs this check when
# ZOLT_CHECK_FORMAT=1.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "clang-format is needed (apt-get install clang-format)" >&2; exit 1; }
bad=()
while IFS= read -r -d '' file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')
if [ ${#bad[@]} -gt 0 ]; then
  echo "Not formatted as .clang-format says (${#bad[@]} files):"
  printf '  %s\n' "${bad[@]}"
  exit 1
fi
echo "Every C++ file is formatted."
