#!/usr/bin/env bash
# Runs the README's "Debian packages" commands exactly as written, in this
# checkout (they build into build/debian/ and build/debian-python/), as
# root: builds the packages, installs them with apt-get, builds a program
# against the installed library with pkg-config, runs the installed tools
# and imports the Python package. The packages are purged again
# at the end, so the machine is left as it was.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -eq 0 ] || { echo "readme-debs.sh: run as root" >&2; exit 2; }

. scripts/ci/readme_blocks.sh
commands=$(readme_blocks "### Debian packages" first)
[ -n "$commands" ] || { echo "readme-debs.sh: no commands under 'Debian packages'" >&2; exit 1; }

scratch=$(mktemp -d /tmp/pelu-readme-debs.XXXXXX)
packages=(libpelu1 libpelu-dev pelu-tools python3-pelu)
debug_packages=(libpelu1-dbgsym pelu-tools-dbgsym)
cleanup() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" "${debug_packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT
echo "== README Debian packages:"
echo "$commands"
DEBIAN_FRONTEND=noninteractive bash -euo pipefail -c "$commands"

for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' ||
    { echo "readme-debs.sh: $package is not installed" >&2; exit 1; }
done
cat >"$scratch/app.c" <<'C'
#include <pelu.h>
#include <stdio.h>
int main(void) {
  pelu_clear_error();
  printf("%d\n", setup(76, 10, 3, 0, 3, 0) == -1 && pelu_last_error() != 0);
  return 0;
}
C
# shellcheck disable=SC2046  # pkg-config's words are separate arguments
cc "$scratch/app.c" $(pkg-config --cflags --libs pelu) -o "$scratch/app"
[ "$("$scratch/app")" = 1 ] || { echo "readme-debs.sh: the program built against the package failed" >&2; exit 1; }
pelu --version
pelu-emu --version
/usr/bin/python3 -c 'import pelu' ||
  { echo "readme-debs.sh: python3-pelu does not import" >&2; exit 1; }
echo "== README Debian packages: built, installed, used"
