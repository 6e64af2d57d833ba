#!/usr/bin/env bash
# Builds and runs the tests under sanitizers, each in a build directory of its own:
#   every suite under AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer on; what it
#   may not report is in tests/sanitizers/lsan.supp),
#   the table-model, table-sorting, engine and scheduler suites
#   under ThreadSanitizer (what it may not report is in tests/sanitizers/tsan.supp).
# Usage: ./build-and-test-sanitizers.sh [address] [thread]   (both when none is named)
# Build directories: $SANITIZER_BUILD_PREFIX-asan and -tsan (default build-asan, build-tsan).
set -euo pipefail
cd "$(dirname "$0")"
src=$(pwd)
prefix=${SANITIZER_BUILD_PREFIX:-build}
jobs=$(nproc)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(address thread)

# -O1 keeps the instrumented builds and runs quick enough for CI on a small machine.
common=(-DCMAKE_BUILD_TYPE=Sanitize -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g"
        -DVANTROVE_BUILD_BENCH=OFF)

for kind in "${kinds[@]}"; do
  case $kind in
    address)
      dir=${prefix}-asan
      export ASAN_OPTIONS="detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:abort_on_error=0:halt_on_error=1"
      export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
      export LSAN_OPTIONS="suppressions=$src/tests/sanitizers/lsan.supp"
      cmake -S . -B "$dir" "${common[@]}" -DVANTROVE_SANITIZE=address >/dev/null
      cmake --build "$dir" -j "$jobs"
      (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 900)
      unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
      ;;
    thread)
      dir=${prefix}-tsan
      suites="tablemodel_tests;tablesort_tests;engine_tests;scheduler_tests"
      export TSAN_OPTIONS="suppressions=$src/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0"
      cmake -S . -B "$dir" "${common[@]}" -DVANTROVE_SANITIZE=thread "-DVANTROVE_TEST_SUITES=$suites" >/dev/null
      cmake --build "$dir" -j "$jobs"
      # Fewer tests at once: ThreadSanitizer slows every thread down several times over.
      (cd "$dir" && ctest --output-on-failure -j "$(( (jobs + 1) / 2 ))" --timeout 900)
      unset TSAN_OPTIONS
      ;;
    *)
      echo "unknown sanitizer: $kind (address or thread)" >&2
      exit 2
      ;;
  esac
done
