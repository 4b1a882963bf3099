#!/usr/bin/env bash
# libpelu alone, as a user who wants only the library builds it: with
# nothing installed but the "library" package group, a fresh copy of the
# tree configures and builds with the emulator, the tools and printing
# turned off, and installs the library, its engine and its header. Run
# first in a fresh root (CI does): the configure step then fails should it
# look for any other package.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh library

scratch=$(mktemp -d /tmp/pelu-library-only.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tree"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$scratch/tree"

cd "$scratch/tree"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPELU_BUILD_TESTS=OFF \
  -DPELU_BUILD_EMULATOR=OFF -DPELU_BUILD_TOOLS=OFF -DPELU_BUILD_PRINTING=OFF
cmake --build build -j"$(nproc)"
DESTDIR=$scratch/staging cmake --install build >/dev/null

staged=$scratch/staging/usr/local
for file in include/pelu.h lib/libpelu.so.1 lib/pelu/libttf_x64.so lib/pkgconfig/pelu.pc; do
  [ -e "$staged/$file" ] || { echo "library-only.sh: $file was not installed" >&2; exit 1; }
done
for program in pelu-emu pelu pelu-printer; do
  [ ! -e "$staged/bin/$program" ] || { echo "library-only.sh: $program was built with its option off" >&2; exit 1; }
done
echo "library-only.sh: libpelu built and installed on libusb and FreeType 2 alone"
