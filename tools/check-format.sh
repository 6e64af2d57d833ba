#!/usr/bin/env bash
# Fails, listing them, when tracked C++ sources differ from what .clang-format makes of them.
# Usage: tools/check-format.sh   (CLANG_FORMAT=... to use another binary)
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
command -v "$format" >/dev/null || format=clang-format
bad=0
while IFS= read -r file; do
  if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    bad=1
  fi
done < <(git ls-files '*.cpp' '*.h')
[ "$bad" = 0 ] || { echo "run: $format -i FILE..." >&2; exit 1; }
echo "clang-format: every source as .clang-format makes it"
