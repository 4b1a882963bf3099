#!/usr/bin/env bash
# Builds the Debian packages libpelu1, libpelu-dev and pelu-tools from the
# tree into OUT-DIR (default build/debian): the tree's files are copied into
# OUT-DIR/libpelu-<version>/ with packaging/debian as its debian/ folder, so
# the source tree itself stays clean. Needs the "build", "emulator" and
# "packaging" package groups of scripts/deps/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/debian}")
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
source_dir=$out/libpelu-$version

rm -rf "$out"
mkdir -p "$source_dir"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$source_dir"
rm -rf "$source_dir/debian"
cp -rL packaging/debian "$source_dir/debian"

(cd "$source_dir" && dpkg-buildpackage -us -uc -b -j"$(nproc)")
ls "$out"/*.deb
