#!/usr/bin/env bash
# The C example on the engine prints its built label and one label per CSV
# row on pelu-emu over loopback; the emulator renders every one of them.
#   example_on_emulator.sh EXAMPLE PELU-EMU LABEL.json CSV
set -euo pipefail
example=$1 emulator=$2 label=$3 csv=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$emulator" --once --listen 127.0.0.1:0 --port-file "$work/port" \
  --out "$work/out" >/dev/null 2>&1 &
emulator_pid=$!
for _ in $(seq 1 500); do [ -s "$work/port" ] && break; sleep 0.01; done
"$example" 127.0.0.1 "$(cat "$work/port")" "$label" "$csv"
wait "$emulator_pid"
rows=$(($(grep -c . "$csv") - 1))
rendered=$(find "$work/out" -name 'label-*.png' | wc -l)
if [ "$rendered" -ne $((rows + 1)) ]; then
  echo "the emulator rendered $rendered labels, expected $((rows + 1))" >&2
  exit 1
fi
echo "rendered $rendered labels"
