#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench), runs every one of them and
# prints the ratios ours / reference of the run at the end. Extra arguments
# go to every benchmark program, e.g. --benchmark_filter=Rotate.
# Full output of each program: build/bench/results/<name>.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=build/bench
results=$build/results
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELU_BUILD_TESTS=OFF \
  -DPELU_BUILD_BENCH=ON >/dev/null

# A program that does not build is reported and the others still run; the
# script then ends with status 1.
programs=()
failed=()
for source in bench/*_bench.cpp; do
  program=$(basename "$source" .cpp)
  if cmake --build "$build" -j "$(nproc)" --target "$program"; then
    programs+=("$program")
  else
    failed+=("$program")
  fi
done

mkdir -p "$results"
for program in "${programs[@]}"; do
  echo "== $program"
  "$build/bin/$program" --benchmark_color=false "$@" | tee "$results/$program.txt"
done

echo
echo "== ratios of this run (medians of the real time)"
for program in "${programs[@]}"; do
  # Each program prints its ratio table last, from the line that starts
  # with "case".
  sed -n '/^case /,$p' "$results/$program.txt"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "not built: ${failed[*]}" >&2
  exit 1
fi
