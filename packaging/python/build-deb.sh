#!/usr/bin/env bash
# Builds python3-pelu from python/ of the tree into OUT-DIR (default
# build/debian-python): python/ is copied with packaging/python/debian as
# its debian/ folder, so the tree stays clean. Needs the "packaging" and
# "python" package groups of scripts/deps/.
set -euo pipefail
# A Debian package builds with the system's python3, not one a user put
# first on PATH.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
cd "$(dirname "$0")/../.."
out=$(realpath -m "${1:-build/debian-python}")
version=$(dpkg-parsechangelog -l packaging/python/debian/changelog -S Version)
source_dir=$out/python-pelu-$version

rm -rf "$out"
mkdir -p "$source_dir"
git ls-files -z --cached --others --exclude-standard -- python |
  tar --null -T - -cf - | tar -xf - -C "$source_dir" --strip-components=1
cp -rL packaging/python/debian "$source_dir/debian"

(cd "$source_dir" && dpkg-buildpackage -us -uc -b)
ls "$out"/python3-pelu_*_all.deb
