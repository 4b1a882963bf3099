#!/usr/bin/env bash
# Checks the style (scripts/lint.sh), then builds and runs every test: a
# normal build, then one under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time (its
# build goes on beside the sanitizer suite's tests).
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
# Called in conditions, where set -e is off: each step stops them itself.
build_suite() { # build-dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -DPELU_BUILD_BENCH=OFF -DPELU_WERROR=ON "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}
# OCR in the end-to-end tests runs one thread each: ctest already runs
# several tests at once, and OpenMP's default of a thread per core slows
# every tesseract run to a crawl when they overlap. Set for the tests alone:
# nproc counts it too, and the builds and fuzzers use every core.
run_tests() { # build-dir
  OMP_THREAD_LIMIT=1 ctest --test-dir "$1" -j "$test_jobs" \
    --output-on-failure --timeout 600 | tee "$1/ctest.log"
}
timed() { # what, command...: runs the command and notes how long it took
  local what=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  times+=("$(printf '%6d s  %s' $((SECONDS - start)) "$what")")
  return "$status"
}
# The fuzz targets build beside the sanitizer suite's tests, at the lowest
# priority: the tests wait on sockets and clocks much of the time, and the
# build takes only the time of the cores they leave idle. (Not beside the
# normal suite: its printing-system tests then miss their moments.) Its
# output goes to LOG, and is shown when it fails.
start_background() { # log, command...
  local log=$1
  shift
  (renice -n 19 -p "$BASHPID" >/dev/null && "$@") >"$log" 2>&1 &
  background=$!
}
finish_background() { # log
  local status=0
  wait "$background" || status=$?
  [ "$status" -eq 0 ] || tail -n 60 "$1"
  return "$status"
}

quick=0
[ "${1:-}" = "--quick" ] && quick=1
failed=()
scripts/lint.sh || failed+=("lint")
rm -f build/test/ctest.log build/sanitize/ctest.log
mkdir -p build
if timed "build/test built" build_suite build/test; then
  timed "build/test tests run" run_tests build/test || failed+=("normal suite")
else
  failed+=("normal suite")
fi
if [ "$quick" = 0 ]; then
  export ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0
  export UBSAN_OPTIONS=print_stacktrace=1
  # Without a sanitizer build, fuzz/run.sh builds its targets itself.
  fuzz_built=1
  if timed "build/sanitize built" build_suite build/sanitize \
    -DPELU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug; then
    start_background build/fuzz-build.log fuzz/run.sh --build-only
    timed "build/sanitize tests run" run_tests build/sanitize ||
      failed+=("sanitizer suite")
    timed "fuzz targets built, after the sanitizer tests" \
      finish_background build/fuzz-build.log || fuzz_built=0
  else
    failed+=("sanitizer suite")
  fi
  if [ "$fuzz_built" = 1 ]; then
    timed "fuzz targets run" fuzz/run.sh 50 || failed+=("fuzzing")
  else
    failed+=("fuzzing")
  fi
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
