#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs the targets side by
# side, each for the given number of seconds of a core (default 60), over
# its committed corpus. New inputs
# go to build/fuzz/corpus/<target>, crashes to build/fuzz/crashes/<target>.
# Pass a target name after the seconds to run only that one, or
# --build-only alone to build the targets and stop.
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
fi
seconds=${1:-60}
only=${2:-}
dir=build/fuzz
targets=(emulator_stream font builders)

# The instrumentation must reach the libraries under test, so it goes into
# the flags of the whole tree. The shared sanitizer runtime lets the engine's
# shared library link with no undefined symbols, as it always does.
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -shared-libsan"
runtime="-Wl,-rpath,$(clang --print-runtime-dir)"
CC=clang CXX=clang++ cmake -S . -B "$dir" -DPELU_FUZZ=ON \
  -DPELU_BUILD_TESTS=OFF -DPELU_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link $sanitize -fno-omit-frame-pointer" \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $sanitize -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=$sanitize $runtime" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$sanitize $runtime" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
[ "$build_only" = 0 ] || exit 0

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# An input that takes longer than this under the sanitizers is a hang: the
# slowest committed input takes well under a second.
per_input_timeout=5
fuzz_one() { # target: its regressions, then new ground for $seconds
  local target=$1 status=0
  local corpus=$dir/corpus/$target crashes=$dir/crashes/$target
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz_$target for ${seconds}s"
  # Regressions first: each must pass before new ground is searched.
  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    "$dir/bin/fuzz_$target" -timeout="$per_input_timeout" \
      "fuzz/regressions/$target"/* || status=1
  fi
  "$dir/bin/fuzz_$target" "$corpus" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout="$per_input_timeout" -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" -print_final_stats=1 || status=1
  return "$status"
}

# All targets at once, each for its time on a core: where they outnumber
# the cores, they share them for that much longer, and the output of each
# follows whole once all are done.
selected=()
for target in "${targets[@]}"; do
  [ -n "$only" ] && [ "$only" != "$target" ] && continue
  selected+=("$target")
done
cores=$(nproc)
if [ ${#selected[@]} -gt "$cores" ]; then
  seconds=$(((seconds * ${#selected[@]} + cores - 1) / cores))
fi
running=()
for target in "${selected[@]}"; do
  fuzz_one "$target" >"$dir/fuzz_$target.log" 2>&1 &
  running+=($!)
done
status=0
for pid in "${running[@]}"; do wait "$pid" || status=1; done
for target in "${selected[@]}"; do cat "$dir/fuzz_$target.log"; done
exit $status
