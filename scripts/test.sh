#!/usr/bin/env bash
# Checks the style (scripts/lint.sh), then builds and runs every test: a
# normal build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
# Pass --quick for the normal build alone. Every part runs even when an
# earlier one failed; the summary at the end says which failed, and the
# exit status is 1 then.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/install-deps.sh
# How long each part took, printed with the verdicts.
times=("$(printf '%6d s  packages installed' $((SECONDS - start)))")

jobs=$(nproc)
# Most tests wait on sockets, daemons and clocks rather than compute: twice
# as many at once as there are cores keeps the cores busy.
test_jobs=$((2 * jobs))
# OCR in the end-to-end tests runs one thread each: ctest already runs
# several tests at once, and OpenMP's default of a thread per core slows
# every tesseract run to a crawl when they overlap.
export OMP_THREAD_LIMIT=1
# Called in a condition, where set -e is off: each step stops it itself.
run_suite() { # build-dir, extra cmake arguments...
  local dir=$1 start=$SECONDS
  shift
  cmake -S . -B "$dir" -DPELU_BUILD_BENCH=OFF -DPELU_WERROR=ON "$@" >/dev/null || return
  cmake --build "$dir" -j "$jobs" || return
  times+=("$(printf '%6d s  %s built' $((SECONDS - start)) "$dir")")
  start=$SECONDS
  ctest --test-dir "$dir" -j "$test_jobs" --output-on-failure --timeout 600 |
    tee "$dir/ctest.log"
  local status=$?
  times+=("$(printf '%6d s  %s tests run' $((SECONDS - start)) "$dir")")
  return "$status"
}

failed=()
scripts/lint.sh || failed+=("lint")
rm -f build/test/ctest.log build/sanitize/ctest.log
run_suite build/test || failed+=("normal suite")
if [ "${1:-}" != "--quick" ]; then
  export ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0
  export UBSAN_OPTIONS=print_stacktrace=1
  run_suite build/sanitize -DPELU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug ||
    failed+=("sanitizer suite")
  start=$SECONDS
  fuzz/run.sh 50 || failed+=("fuzzing")
  times+=("$(printf '%6d s  fuzz targets built and run' $((SECONDS - start)))")
fi
printf '%s\n' "== test.sh parts:" "${times[@]}"
# The suites' verdicts once more, after the long fuzzing output.
for log in build/test/ctest.log build/sanitize/ctest.log; do
  [ -f "$log" ] || continue
  echo "== $(dirname "$log"):"
  grep -E 'tests passed|tests failed out of' "$log" || echo "(no verdict: ctest stopped early)"
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'test.sh: failed: %s\n' "${failed[*]}" >&2
  exit 1
fi
