#!/usr/bin/env bash
# After `cmake --install BUILD-DIR` into /usr/local, a classic CUPS queue on
# the installed PPD prints through the machine's own CUPS programs: cupsd
# finds the PPD (lpinfo -m) and the filter (through its link in CUPS's
# filter folder), and a job reaches pelu-emu as a label with its QR code.
# For a throw-away machine only (CI's fresh root): it installs into
# /usr/local and removes what it installed at the end. Needs a build with
# the tests (make_page) and the "test" package group.
#   scripts/ci/cups-install.sh [BUILD-DIR]   (default build/test)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/test}
[ "$(id -u)" -eq 0 ] || { echo "cups-install.sh: run as root" >&2; exit 2; }
[ -x "$build/bin/make_page" ] || { echo "cups-install.sh: no $build/bin/make_page (build the tests first)" >&2; exit 2; }

work=$(mktemp -d /tmp/pelu-cups-install.XXXXXX)
chmod 0755 "$work"
pids=()
installed=0
cleanup() {
  local status=$?
  lpadmin -x labels 2>/dev/null || true
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$installed" = 1 ]; then
    xargs -d '\n' rm -f <"$build/install_manifest.txt"
    rm -f "$(cups-config --serverbin)/filter/rastertopelu"
    ldconfig
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

wait_for() { # what, test command...
  local what=$1
  shift
  for _ in $(seq 150); do
    "$@" && return 0
    sleep 0.2
  done
  echo "cups-install.sh: timed out waiting for $what" >&2
  tail -n 20 /var/log/cups/error_log >&2 || true
  return 1
}

installed=1
cmake --install "$build" >"$work/install.log"
ldconfig
filter_dir=$(cups-config --serverbin)/filter
[ -x "$filter_dir/rastertopelu" ] ||
  { echo "cups-install.sh: no rastertopelu in $filter_dir" >&2; exit 1; }

# The machine's cupsd as installed; its clients reach it on its own socket.
cupsd -f >"$work/cupsd.out" 2>&1 &
pids+=($!)
mkdir -m 0755 "$work/out"
/usr/local/bin/pelu-emu --listen 127.0.0.1:0 --port-file "$work/port" --out "$work/out" >"$work/emu.log" 2>&1 &
pids+=($!)
cupsd_running() { lpstat -r 2>/dev/null | grep -q "scheduler is running"; }
wait_for "cupsd" cupsd_running
wait_for "pelu-emu" test -s "$work/port"

lpinfo -m | grep -q '^lsb/local/pelu/pelu.ppd ' ||
  { echo "cups-install.sh: lpinfo -m does not list the installed PPD" >&2; exit 1; }
lpadmin -p labels -E -v "socket://127.0.0.1:$(cat "$work/port")" \
  -P /usr/local/share/ppd/pelu/pelu.ppd 2>/dev/null
"$build/bin/make_page" cups "$work/page.ras" --qr "installed filter" \
  --width-in 4 --length-in 3
lp -d labels "$work/page.ras" >/dev/null
# The report is written once the image is whole.
wait_for "the label" test -s "$work/out/label-0001.json"
qr=$(zbarimg --quiet --raw "$work/out/label-0001.png")
[ "$qr" = "installed filter" ] ||
  { echo "cups-install.sh: the label's QR code reads '$qr'" >&2; exit 1; }
echo "cups-install.sh: the /usr/local install prints through the machine's CUPS"
