#!/usr/bin/env bash
# Runs the README's "Build and install" commands exactly as written, in a
# fresh copy of the tree, with the compiler named (gcc or clang). The install
# goes into a staging directory through DESTDIR, so the machine's /usr/local
# is left alone, and the script checks what landed there.
set -euo pipefail
cd "$(dirname "$0")/../.."
compiler=${1:?usage: readme-build.sh gcc|clang}
case "$compiler" in
  gcc) export CC=gcc CXX=g++ ;;
  clang) export CC=clang CXX=clang++ ;;
  *) echo "readme-build.sh: unknown compiler '$compiler'" >&2; exit 2 ;;
esac

# The first sh block under the heading, as a user would paste it.
. scripts/ci/readme_blocks.sh
commands=$(readme_blocks "## Build and install" first)
[ -n "$commands" ] || { echo "readme-build.sh: no commands under 'Build and install'" >&2; exit 1; }

scratch=$(mktemp -d /tmp/pelu-readme-build.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tree"
git ls-files -z --cached --others --exclude-standard |
  tar --null -T - -cf - | tar -xf - -C "$scratch/tree"
export DESTDIR=$scratch/staging

echo "== README build with $compiler:"
echo "$commands"
(cd "$scratch/tree" && bash -euo pipefail -c "$commands")

for file in usr/local/include/pelu.h usr/local/bin/pelu-emu; do
  [ -e "$DESTDIR/$file" ] || { echo "readme-build.sh: $file was not installed" >&2; exit 1; }
done
# cupsd finds the filter of a /usr/local install only through its link.
if [ -e "$DESTDIR/usr/local/bin/pelu-printer" ]; then
  link=$DESTDIR$(cups-config --serverbin)/filter/rastertopelu
  [ "$(readlink "$link")" = /usr/local/lib/cups/filter/rastertopelu ] ||
    { echo "readme-build.sh: no link to the filter at $link" >&2; exit 1; }
fi
compgen -G "$DESTDIR/usr/local/lib*/libpelu.so.1" >/dev/null ||
  { echo "readme-build.sh: libpelu.so.1 was not installed" >&2; exit 1; }
echo "== README build with $compiler: built and installed"

# The usage sections' commands, as written, in the tree just built: the
# emulator they start in the background is stopped at the end.
[ "$compiler" = gcc ] || exit 0
# shellcheck disable=SC2016  # the headings are literal text
usage=$(for section in '## The `pelu` tool' '## Python'; do
  readme_blocks "$section"
done)
[ -n "$usage" ] || { echo "readme-build.sh: no usage commands in README.md" >&2; exit 1; }
echo "== README usage commands:"
echo "$usage"
(cd "$scratch/tree" && PATH=$scratch/tree/build/bin:$PATH bash -euo pipefail -c "
  trap 'kill \$(jobs -p) 2>/dev/null; wait' EXIT
  $usage")
labels=$(find "$scratch/tree/out" -name 'label-*.png' | wc -l)
[ "$labels" -ge 3 ] || { echo "readme-build.sh: the usage commands printed $labels labels" >&2; exit 1; }
[ -s "$scratch/tree/shipping.png" ] || { echo "readme-build.sh: no preview written" >&2; exit 1; }
echo "== README usage commands: $labels labels printed, preview written"
