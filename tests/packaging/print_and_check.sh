# shellcheck shell=bash
# Sourced by the packaging tests: print_and_check EMULATOR PROGRAM TEXT starts
# the emulator on an ephemeral loopback port, runs PROGRAM 127.0.0.1 PORT TEXT
# with no LD_LIBRARY_PATH, and checks the one label rendered: TEXT in the
# printer font and one uploaded graphic (the host-rendered line).
print_and_check() {
  local emulator=$1 program=$2 text=$3
  local labels
  labels=$(mktemp -d "${work:?set by the script that sources this}/labels.XXXXXX")
  "$emulator" --listen 127.0.0.1:0 --port-file "$labels/port" --once \
    --out "$labels" >"$labels/emulator.log" 2>&1 &
  local emulator_pid=$!
  local waited=0
  until [ -s "$labels/port" ]; do
    if ! kill -0 "$emulator_pid" 2>/dev/null || [ $waited -ge 300 ]; then
      kill "$emulator_pid" 2>/dev/null || true
      echo "pelu-emu did not start listening:" >&2
      cat "$labels/emulator.log" >&2
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  if ! env -u LD_LIBRARY_PATH "$program" 127.0.0.1 "$(cat "$labels/port")" "$text"; then
    kill "$emulator_pid" 2>/dev/null || true
    echo "$program failed" >&2
    return 1
  fi
  # --once: the emulator ends with the connection; bounded all the same.
  local ticks=0
  while kill -0 "$emulator_pid" 2>/dev/null && [ $ticks -lt 300 ]; do
    sleep 0.1
    ticks=$((ticks + 1))
  done
  kill "$emulator_pid" 2>/dev/null || true
  wait "$emulator_pid" || true
  python3 - "$labels/label-0001.json" "$text" <<'PYTHON'
import json, sys
report = json.load(open(sys.argv[1]))
kinds = [element["type"] for element in report["elements"]]
texts = [element.get("text") for element in report["elements"]]
if sys.argv[2] not in texts or kinds.count("graphic") != 1:
    sys.exit(f"unexpected label: {report['elements']}")
PYTHON
  echo "label checked: $program"
}
