#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the project's own sources (not the files
# generated in the build directory), with the compile commands of a build, several files at once.
# Exits non-zero when it reports anything.
# Usage: tools/run-clang-tidy.sh [BUILD_DIR] [FILE...]   (default build/, every source)
# The build directory is configured first when it has no compile_commands.json yet; moc's
# headers must exist, so build it before (CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=${1:-build}
shift || true
tidy=${CLANG_TIDY:-clang-tidy}

if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
build=$(cd "$build" && pwd)

if [ $# -gt 0 ]; then
  files=("$@")
else
  # CMake writes one "file" entry per line.
  mapfile -t files < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
                       grep "^$src/" | grep -v "^$build/" | sort -u)
fi
[ ${#files[@]} -gt 0 ] || { echo "no sources in $build/compile_commands.json" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$(date +%s)
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 2 "$tidy" -p "$build" --quiet >"$log" 2>/dev/null || status=$?
# A header's finding shows once per file that includes it: each is printed once.
grep -E '^[^ ].*: (warning|error): ' "$log" | sort -u || true
echo "clang-tidy: ${#files[@]} files in $(( $(date +%s) - start )) s"
if [ "$status" -ne 0 ]; then
  # Nothing matched above (a crash, a file it could not read): show everything it said.
  grep -qE ': (warning|error): ' "$log" || cat "$log"
  echo "clang-tidy found problems" >&2
  exit 1
fi
