#!/usr/bin/env bash
# Installs the Debian packages of the named groups, or of every group when
# none is named. Each list in scripts/deps/ is one group:
#   library    libpelu alone, with the emulator, tools and printing off
#   build      the default build (README's "Build and install", the demo)
#   cups       pelu-printer, rastertopelu and the PPDs (left out without it)
#   python     the Python package from the tree
#   packaging  the Debian packages and their checks
#   browser    the live view's test in a real browser
#   test       the test suites, sanitizers and fuzzers (scripts/test.sh)
# As root it runs apt-get itself; otherwise it prints the line to run.
set -euo pipefail

case "${1:-}" in
  -h | --help)
    echo "usage: scripts/install-deps.sh [GROUP...]"
    sed -n '2,/^# As root/{s/^# \{0,1\}//;p}' "$0"
    exit 0
    ;;
esac
cd "$(dirname "$0")"

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  for list in deps/*.txt; do groups+=("$(basename "$list" .txt)"); done
fi

packages=()
for group in "${groups[@]}"; do
  list=deps/$group.txt
  [ -f "$list" ] || { echo "install-deps.sh: no package group '$group' in scripts/deps/ (see --help)" >&2; exit 2; }
  while read -r package _; do
    case "$package" in '' | '#'*) continue ;; esac
    packages+=("$package")
  done <"$list"
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps.sh: installing ${#missing[@]} packages: ${missing[*]}"
  apt-get update -qq
  if [ -t 1 ]; then
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    # In a log, apt's hundreds of unpacking lines matter only on failure.
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1 ||
      { tail -n 40 "$log" >&2; echo "install-deps.sh: apt-get install failed" >&2; exit 1; }
  fi
else
  echo "missing packages; install them as root with:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi
