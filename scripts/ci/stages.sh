#!/usr/bin/env bash
# Runs each COMMAND (one shell command line per argument) in turn, in the
# checkout, every one even after a failure, and closes with a table of their
# times and results, the test suites' verdicts and a count of the stages
# that passed and failed. Exits 1 when any failed.
# Usage: scripts/ci/stages.sh COMMAND...
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 2
[ $# -gt 0 ] || { echo "usage: scripts/ci/stages.sh COMMAND..." >&2; exit 2; }

passed=0
failed=0
table=()
for command in "$@"; do
  echo "== stage: $command"
  start=$SECONDS
  if bash -c "$command"; then
    result=passed
    passed=$((passed + 1))
  else
    result="FAILED ($?)"
    failed=$((failed + 1))
  fi
  table+=("$(printf '%6d s  %-10s %s' $((SECONDS - start)) "$result" "$command")")
  echo "== stage: $command: $result in $((SECONDS - start)) s"
done

echo "== stages:"
printf '%s\n' "${table[@]}"
printf '%6d s  total\n' "$SECONDS"
for log in build/test/ctest.log build/sanitize/ctest.log; do
  [ -f "$log" ] || continue
  echo "== $(dirname "$log"):"
  grep -E 'tests passed|tests failed out of' "$log" || echo "(no verdict: ctest stopped early)"
done
echo "ci: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
