#!/usr/bin/env bash
# The pelu tool against the emulator over loopback, in a Release build
# (build/bench):
#  - a 1000-row CSV batch of one label layout printed with pelu, in labels/s,
#    and its ratio to the emulator's own rate for the same bytes sent raw
#    (goal: at least 0.9, the tool never the bottleneck);
#  - `pelu preview` of the shipping example as a process, in ms (median).
# Medians of ROUNDS rounds each. Usage:
#   bench/tool_bench.sh [ROWS] [ROUNDS] [PREVIEW_RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
rows=${1:-1000}
rounds=${2:-5}
preview_runs=${3:-20}

build=build/bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPELU_BUILD_TESTS=OFF \
  -DPELU_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelu-tool pelu-emu >/dev/null
pelu=$build/bin/pelu
emu=$build/bin/pelu-emu

work=$(mktemp -d)
emulator_pid=
cleanup() {
  if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A shipping-style label: TrueType text, a barcode and a QR code per row.
cat >"$work/label.json" <<'JSON'
{ "width_mm": 100, "length_mm": 50, "elements": [
  { "type": "ttf", "x": 20, "y": 20, "size_pt": 14, "text": "{{NAME}}" },
  { "type": "text", "x": 20, "y": 80, "font": "3", "text": "{{CITY}}" },
  { "type": "barcode", "x": 20, "y": 120, "height": 80, "data": "{{ID}}" },
  { "type": "qr", "x": 560, "y": 20, "module": 4, "data": "https://track.example/{{ID}}" }
] }
JSON
{
  echo "ID,NAME,CITY"
  for i in $(seq 1 "$rows"); do printf 'PX%08d,Name %d,City %d\n' "$i" "$i" "$i"; done
} >"$work/rows.csv"
"$pelu" print "$work/label.json" --csv "$work/rows.csv" --dry-run \
  >"$work/stream.prn" 2>/dev/null

# Starts a fresh emulator serving one connection; sets emulator_port.
start_emulator() {
  rm -rf "$work/out" "$work/port"
  "$emu" --once --listen 127.0.0.1:0 --port-file "$work/port" \
    --out "$work/out" >/dev/null 2>&1 &
  emulator_pid=$!
  for _ in $(seq 1 500); do [ -s "$work/port" ] && break; sleep 0.01; done
  emulator_port=$(cat "$work/port")
}

now() { date +%s.%N; }

# Seconds from the first byte until the emulator has rendered every label
# and ended.
# Seconds from the first byte until the emulator has rendered every label
# and ended. The raw sender's clock starts at its connect, so its own
# start-up is not counted against the emulator; pelu's start-up and its check
# of every row are counted against pelu.
raw_round() {
  start_emulator
  local begin
  begin=$(python3 - "$emulator_port" "$work/stream.prn" <<'PY'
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

tool_round() {
  start_emulator
  local begin
  begin=$(now)
  "$pelu" print "$work/label.json" --csv "$work/rows.csv" \
    --to "tcp://127.0.0.1:$emulator_port" 2>/dev/null
  wait "$emulator_pid"
  emulator_pid=
  echo "$(now) - $begin" | bc -l
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Rounds alternate, so a busy moment of the machine hits both sides.
raw_times=()
tool_times=()
for _ in $(seq 1 "$rounds"); do
  raw_times+=("$(raw_round)")
  tool_round >"$work/tool_time"
  tool_times+=("$(cat "$work/tool_time")")
done
raw_seconds=$(printf '%s\n' "${raw_times[@]}" | median)
tool_seconds=$(printf '%s\n' "${tool_times[@]}" | median)
labels=$(find "$work/out" -name 'label-*.png' | wc -l)

preview_ms=()
for _ in $(seq 1 "$preview_runs"); do
  begin=$(now)
  "$pelu" preview examples/labels/shipping.json -o "$work/preview.png" \
    --set NAME="Ada Lovelace" --set STREET="12 Analytical Row" \
    --set CITY="London NW1" --set TRACKING=PX10000001
  preview_ms+=("$(echo "($(now) - $begin) * 1000" | bc -l)")
done
median_ms=$(printf '%s\n' "${preview_ms[@]}" | median)

emulator_rate=$(echo "$rows / $raw_seconds" | bc -l)
tool_rate=$(echo "$rows / $tool_seconds" | bc -l)
printf 'labels rendered by the emulator from pelu: %d of %d; medians of %d rounds\n' \
  "$labels" "$rows" "$rounds"
printf '%-40s %12s %12s %8s\n' case pelu emulator ratio
printf '%-40s %12.1f %12.1f %8.2f\n' "csv batch, labels/s (${rows} rows)" \
  "$tool_rate" "$emulator_rate" "$(echo "$tool_rate / $emulator_rate" | bc -l)"
printf '%-40s %12.1f %12s %8s\n' "pelu preview shipping.json, ms (median)" \
  "$median_ms" - -
