#!/usr/bin/env bash
# pelu on the label engine against an earlier pelu, side by side in one run
# (rounds alternate, so a busy moment of the machine hits both):
#  - `pelu print examples/labels/shipping.json` as a process (its samples,
#    the stream to /dev/null), median ms;
#  - a ROWS-row CSV batch of the shipping label sent to pelu-emu over
#    loopback, labels/s, and the emulator's own rate for the same bytes
#    sent raw.
# Usage: bench/engine_bench.sh BEFORE_PELU [ROWS] [ROUNDS] [RUNS]
# BEFORE_PELU is the earlier tool (a Release build of it); this tree is
# built in Release into build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$1
rows=${2:-10000}
rounds=${3:-5}
runs=${4:-40}

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELU_BUILD_TESTS=OFF \
  -DPELU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelu-tool pelu-emu >/dev/null
after=$build/bin/pelu
emu=$build/bin/pelu-emu

work=$(mktemp -d)
emulator_pid=
cleanup() {
  if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

label=examples/labels/shipping.json
{
  echo "NAME,STREET,CITY,TRACKING"
  for i in $(seq 1 "$rows"); do
    printf 'Name %d,%d Analytical Row,City %d,PX%08d\n' "$i" "$i" "$i" "$i"
  done
} >"$work/rows.csv"
"$after" print "$label" --csv "$work/rows.csv" --dry-run >"$work/after.prn"
"$before" print "$label" --csv "$work/rows.csv" --dry-run >"$work/before.prn"
cmp -s "$work/after.prn" "$work/before.prn" ||
  { echo "the two tools send different bytes" >&2; exit 1; }

now() { date +%s.%N; }
median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

process_ms() {
  local begin
  begin=$(now)
  "$1" print "$label" --samples --dry-run >/dev/null
  echo "($(now) - $begin) * 1000" | bc -l
}

start_emulator() {
  rm -rf "$work/out" "$work/port"
  "$emu" --once --listen 127.0.0.1:0 --port-file "$work/port" \
    --out "$work/out" >/dev/null 2>&1 &
  emulator_pid=$!
  for _ in $(seq 1 500); do [ -s "$work/port" ] && break; sleep 0.01; done
  emulator_port=$(cat "$work/port")
}

# Seconds from the start until the emulator has rendered every label.
batch_seconds() {
  start_emulator
  local begin
  begin=$(now)
  "$1" print "$label" --csv "$work/rows.csv" --quiet \
    --to "tcp://127.0.0.1:$emulator_port" 2>/dev/null
  wait "$emulator_pid"
  emulator_pid=
  echo "$(now) - $begin" | bc -l
}

raw_seconds() {
  start_emulator
  local begin
  begin=$(python3 - "$emulator_port" "$work/after.prn" <<'PY'
import socket, sys, time
with open(sys.argv[2], "rb") as f:
    stream = f.read()
start = time.time()
with socket.create_connection(("127.0.0.1", int(sys.argv[1]))) as s:
    s.sendall(stream)
print("%.6f" % start)
PY
)
  wait "$emulator_pid"
  emulator_pid=
  echo "$(now) - $begin" | bc -l
}

before_ms=() after_ms=()
for _ in $(seq 1 "$runs"); do
  before_ms+=("$(process_ms "$before")")
  after_ms+=("$(process_ms "$after")")
done
before_batch=() after_batch=() raw_batch=()
for _ in $(seq 1 "$rounds"); do
  raw_batch+=("$(raw_seconds)")
  before_batch+=("$(batch_seconds "$before")")
  after_batch+=("$(batch_seconds "$after")")
done

m() { printf '%s\n' "$@" | median; }
b_ms=$(m "${before_ms[@]}") a_ms=$(m "${after_ms[@]}")
raw=$(m "${raw_batch[@]}") b_s=$(m "${before_batch[@]}") a_s=$(m "${after_batch[@]}")
printf 'medians: %d process runs, %d batch rounds of %d rows\n' "$runs" "$rounds" "$rows"
printf '%-44s %10s %10s %8s\n' case before after ratio
printf '%-44s %10.2f %10.2f %8.2f\n' "pelu print shipping.json, ms" \
  "$b_ms" "$a_ms" "$(echo "$a_ms / $b_ms" | bc -l)"
printf '%-44s %10.1f %10.1f %8.2f\n' "csv batch to pelu-emu, labels/s" \
  "$(echo "$rows / $b_s" | bc -l)" "$(echo "$rows / $a_s" | bc -l)" \
  "$(echo "$b_s / $a_s" | bc -l)"
printf '%-44s %10.1f\n' "emulator's own rate (raw bytes), labels/s" \
  "$(echo "$rows / $raw" | bc -l)"
