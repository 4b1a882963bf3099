#!/usr/bin/env bash
# Runs COMMAND as CI runs its stages: warnings are errors in every build
# (PELU_WERROR, which CMake takes as its default), and every compiler call
# goes through Debian's ccache, its cache in this root's /root/.cache. A
# compilation the stages repeat exactly (the demo's libraries in the test
# build, the library-only build's in the README build) is then done once.
# Ends with ccache's count of hits and misses.
#   scripts/ci/ci-env.sh COMMAND [ARGUMENT...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/ci/ci-env.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
if ! command -v ccache >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ccache >/dev/null
fi
export PELU_WERROR=ON
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_DIR=$HOME/.cache/ccache
# Paths relative to each compilation's folder: copies of the tree at the same
# depth (build/demo and build/test, or two scratch trees in /tmp) then
# compile to the same entries. The folder itself stays out of the hash.
export CCACHE_BASEDIR=/ CCACHE_NOHASHDIR=true
ccache --zero-stats >/dev/null
status=0
"$@" || status=$?
echo "== ccache:"
ccache --show-stats | sed -n '/Hits:/,/Misses:/p'
exit "$status"
