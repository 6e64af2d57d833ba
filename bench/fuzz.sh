#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them.
# Usage: bench/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   TARGET: stored_list, query_line, query_header or query_file
# With -jobs=1 the output goes to build-fuzz/run-TARGET/fuzz-0.log.
# The corpus grows in build-fuzz/corpus/TARGET (seeded from tests/fuzz/corpus/TARGET); crashes
# and failed checks land in build-fuzz/artifacts/. The last lines of the output give the
# executions (#N), coverage (cov) and features (ft).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
[ $# -ge 2 ] || { echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2; exit 2; }
target=$1 seconds=$2
shift 2
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVANTROVE_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "fuzz_$target" >/dev/null
corpus=$build/corpus/$target
mkdir -p "$corpus" "$build/artifacts" "$build/run-$target"
cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$src/tests/sanitizers/lsan.supp}
# With -jobs, libFuzzer writes fuzz-N.log into the working directory: one per target.
cd "$build/run-$target"
exec "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$build/artifacts/$target-" "$@" "$corpus"
