#!/usr/bin/env bash
# Builds the Debian packages from the tree (packaging/build-debs.sh), runs
# lintian on them (no error allowed), lists their contents, unpacks them into
# a scratch root and builds and runs the pkg-config C program there.
#   debian_test.sh SOURCE-DIR WORK-DIR
# With PELU_DEBIAN_PACKAGES naming a folder (relative to SOURCE-DIR) of
# packages already built from the tree, it checks those instead of building.
set -euo pipefail
source_dir=$(realpath "$1")
work=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
# shellcheck source=print_and_check.sh
source "$here/print_and_check.sh"
rm -rf "$work"
mkdir -p "$work"

# CI builds the packages once, with the README's commands, and names their
# folder here: those are the ones checked then.
if [ -n "${PELU_DEBIAN_PACKAGES:-}" ]; then
  mkdir "$work/debs"
  (cd "$source_dir" && cp "$PELU_DEBIAN_PACKAGES"/*.deb "$work/debs/")
  echo "== the packages of $PELU_DEBIAN_PACKAGES"
else
  (cd "$source_dir" && packaging/build-debs.sh "$work/debs") >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; exit 1; }
fi
debs=("$work"/debs/*.deb)
for name in libpelu1 libpelu-dev pelu-tools; do
  compgen -G "$work/debs/${name}_*.deb" >/dev/null || { echo "no package $name" >&2; exit 1; }
done

echo "== lintian"
lintian --fail-on error --info "${debs[@]}"

echo "== contents"
for deb in "${debs[@]}"; do
  case "$deb" in *-dbgsym_*) continue ;; esac
  echo "-- $(basename "$deb")"
  dpkg-deb --field "$deb" Package Depends
  dpkg-deb --contents "$deb" | awk '{ print "   ", $NF == "->" ? $0 : $6 }'
done

# What the packages promise: the ldconfig trigger, the udev rule and the
# library's dependencies.
library_deb=$(echo "$work"/debs/libpelu1_*.deb)
triggers=$(dpkg-deb --ctrl-tarfile "$library_deb" | tar -xOf - ./triggers)
contents=$(dpkg-deb --contents "$library_deb")
depends=$(dpkg-deb --field "$library_deb" Depends)
expect() { # description, text, pattern
  grep -q -- "$3" <<<"$2" || { echo "libpelu1: $1" >&2; exit 1; }
}
expect "no ldconfig trigger" "$triggers" 'activate-noawait ldconfig'
expect "no udev rule" "$contents" 'udev/rules.d/60-libpelu1.rules'
expect "no dependency on libusb" "$depends" 'libusb-1.0-0'

echo "== build and run in an unpacked root"
root=$work/root
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root" -name pelu.pc | head -n 1)")
libdir=${libdir%/pkgconfig}
# The engine lies where libpelu's run path sends the loader.
run_path=$(readelf -d "$libdir/libpelu.so.1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
engine=${run_path//\$ORIGIN/$libdir}/libttf_x64.so
[ -e "$engine" ] || { echo "no engine at $engine (run path $run_path)" >&2; exit 1; }
echo "engine found through the run path $run_path: ${engine#"$root"}"
# The packages' pelu.pc names /usr; the unpacked tree stands in for it.
# shellcheck disable=SC2046  # pkg-config's words are separate arguments
cc -std=c99 -Wall -Werror "$here/c_app/label.c" -o "$work/label_c" \
  $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --define-variable=prefix="$root/usr" \
    --cflags --libs pelu) "-Wl,-rpath,$libdir"
print_and_check "$root/usr/bin/pelu-emu" "$work/label_c" "DEBIAN PACKAGE C"
