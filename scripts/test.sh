#!/usr/bin/env bash
# Builds and runs every test: a normal build, then one under AddressSanitizer
# and UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
# Pass --quick for the normal build alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
# OCR in the end-to-end tests runs one thread each: ctest already runs
# several tests at once, and OpenMP's default of a thread per core slows
# every tesseract run to a crawl when they overlap.
export OMP_THREAD_LIMIT=1
run_suite() { # build-dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DPELU_BUILD_BENCH=OFF -DPELU_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 |
    tee "$dir/ctest.log"
}

rm -f build/test/ctest.log build/sanitize/ctest.log
run_suite build/test
if [ "${1:-}" != "--quick" ]; then
  export ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0
  export UBSAN_OPTIONS=print_stacktrace=1
  run_suite build/sanitize -DPELU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  fuzz/run.sh 50
fi
# The suites' verdicts once more, after the long fuzzing output.
for log in build/test/ctest.log build/sanitize/ctest.log; do
  if [ -f "$log" ]; then echo "== $(dirname "$log"): $(grep -E 'tests passed' "$log")"; fi
done
