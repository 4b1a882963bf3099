#!/usr/bin/env bash
# Builds everything, prints the demo label through libpelu.so.1 on the
# built-in emulator (pelu-emu) and says where the PNG is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build

build=build/demo
out=out
cmake -S . -B "$build" -DPELU_BUILD_TESTS=OFF -DPELU_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target pelu-emu demo_label

mkdir -p "$out"
port_file=$(mktemp)
log="$build/pelu-emu.out"
# Port 0: the system picks a free port, which pelu-emu writes to the file.
"$build/bin/pelu-emu" --listen 127.0.0.1:0 --port-file "$port_file" --once \
  --out "$out" >"$log" &
emulator=$!
trap 'kill "$emulator" 2>/dev/null || true; rm -f "$port_file"' EXIT

for _ in $(seq 200); do
  [ -s "$port_file" ] && break
  kill -0 "$emulator" 2>/dev/null || { echo "pelu-emu did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$port_file" ] || { echo "pelu-emu did not start listening" >&2; exit 1; }

"$build/bin/demo_label" 127.0.0.1 "$(cat "$port_file")"
wait "$emulator"
png=$(tail -n 1 "$log")
echo "demo label written to $png (report beside it: ${png%.png}.json)"
