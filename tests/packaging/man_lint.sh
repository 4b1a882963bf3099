#!/usr/bin/env bash
# Lints every manual page in MAN-DIR with mandoc: any message, style
# included, fails.
#   man_lint.sh MAN-DIR
set -euo pipefail
pages=("$1"/*.[1-8])
[ -e "${pages[0]}" ] || { echo "no manual pages in $1" >&2; exit 1; }
report=$(mandoc -T lint "${pages[@]}" 2>&1 || true)
if [ -n "$report" ]; then
  echo "$report" >&2
  exit 1
fi
echo "lint clean: ${pages[*]##*/}"
