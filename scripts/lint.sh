#!/usr/bin/env bash
# Checks the tree's style: every C and C++ file as clang-format would write
# it (.clang-format), every shell script clean under shellcheck. Prints what
# is off and exits 1; changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h')
clang-format --dry-run -Werror "${sources[@]}" || status=1
mapfile -t scripts < <(git ls-files '*.sh' .ci/run)
shellcheck --external-sources --source-path=SCRIPTDIR "${scripts[@]}" ||
  status=1
[ "$status" -eq 0 ] && echo "lint: ${#sources[@]} sources and ${#scripts[@]} scripts clean"
exit "$status"
