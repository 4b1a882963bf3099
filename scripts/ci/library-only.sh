#!/usr/bin/env bash
# Runs the README's "The library alone" commands exactly as written, in a
# fresh copy of the tree: with nothing installed but the "library" package
# group, the tree configures and builds with the emulator, the tools and
# printing turned off, and installs the library, its engine and its header
# (into a staging directory through DESTDIR). Run first in a fresh root (CI
# does): the configure step then fails should it look for any other
# package.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/ci/readme_blocks.sh
commands=$(readme_blocks "### The library alone" first)
[ -n "$commands" ] || { echo "library-only.sh: no commands under 'The library alone'" >&2; exit 1; }

scratch=$(mktemp -d /tmp/pelu-library-only.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tree"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$scratch/tree"
export DESTDIR=$scratch/staging
# With GCC, as the README build after it: ccache then serves that build the
# library's objects from this one.
export CC=gcc CXX=g++

echo "== README library alone:"
echo "$commands"
(cd "$scratch/tree" && bash -euo pipefail -c "$commands")

staged=$DESTDIR/usr/local
for file in include/pelu.h lib/libpelu.so.1 lib/pelu/libttf_x64.so lib/pkgconfig/pelu.pc; do
  [ -e "$staged/$file" ] || { echo "library-only.sh: $file was not installed" >&2; exit 1; }
done
for program in pelu-emu pelu pelu-printer; do
  [ ! -e "$staged/bin/$program" ] || { echo "library-only.sh: $program was built with its option off" >&2; exit 1; }
done
echo "== README library alone: libpelu built and installed on libusb and FreeType 2 alone"
