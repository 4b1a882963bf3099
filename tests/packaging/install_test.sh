#!/usr/bin/env bash
# Installs BUILD-DIR into a staging prefix under WORK-DIR and builds two
# programs against that prefix alone, as a user would: a C program with
# pkg-config and a C++ program with find_package(pelu 1.0). Each prints a
# label on the installed pelu-emu, found without LD_LIBRARY_PATH.
#   install_test.sh BUILD-DIR WORK-DIR
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
# shellcheck source=print_and_check.sh
source "$here/print_and_check.sh"
rm -rf "$work"
mkdir -p "$work"
stage=$work/stage

cmake --install "$build" --prefix "$stage" >"$work/install.log"
libdir=$(dirname "$(find "$stage" -name libpelu.so.1 | head -n 1)")
# The engine lies where libpelu's run path sends the loader.
run_path=$(readelf -d "$libdir/libpelu.so.1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
engine=${run_path//\$ORIGIN/$libdir}/libttf_x64.so
[ -e "$engine" ] || { echo "no engine at $engine (run path $run_path)" >&2; exit 1; }
for file in include/pelu.h include/pelu_tt.h share/man/man3/libpelu.3 bin/pelu-emu; do
  [ -e "$stage/$file" ] || { echo "$file was not installed" >&2; exit 1; }
done

# Every installed program starts from the private prefix as it is, on the
# libpelu in it: its run path leads there, with no LD_LIBRARY_PATH.
programs=("$stage"/bin/*)
[ -e "$stage/lib/cups/filter/rastertopelu" ] && programs+=("$stage/lib/cups/filter/rastertopelu")
for program in "${programs[@]}"; do
  loaded=$(env -u LD_LIBRARY_PATH ldd "$program" | sed -n 's/.*libpelu\.so\.1 => \([^ ]*\).*/\1/p')
  if [ -n "$loaded" ] && [ "$(realpath "$loaded")" != "$(realpath "$libdir/libpelu.so.1")" ]; then
    echo "$program loads libpelu from ${loaded}, not from $libdir" >&2
    exit 1
  fi
  env -u LD_LIBRARY_PATH "$program" --help >/dev/null ||
    { echo "$program --help fails in the private prefix" >&2; exit 1; }
done

# C with pkg-config; the run path is the user's choice for an unusual prefix.
export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --exists --print-errors 'pelu >= 1.0'
# shellcheck disable=SC2046  # pkg-config's words are separate arguments
cc -std=c99 -Wall -Werror "$here/c_app/label.c" -o "$work/label_c" \
  $(pkg-config --cflags --libs pelu) \
  "-Wl,-rpath,$(pkg-config --variable=libdir pelu)"
unset PKG_CONFIG_PATH
print_and_check "$stage/bin/pelu-emu" "$work/label_c" "PKG-CONFIG C"

# C++ with the CMake package, found through the staging prefix only.
cmake -S "$here/cxx_app" -B "$work/cxx" -DCMAKE_PREFIX_PATH="$stage" >"$work/cxx.log"
cmake --build "$work/cxx" >>"$work/cxx.log"
print_and_check "$stage/bin/pelu-emu" "$work/cxx/label_cxx" "FIND_PACKAGE CXX"

# The version file refuses a major version that is not there.
if cmake -S "$here/cxx_app" -B "$work/cxx2" -DCMAKE_PREFIX_PATH="$stage" \
  -DPELU_WANTED_VERSION=2.0 >"$work/cxx2.log" 2>&1; then
  echo "find_package(pelu 2.0) succeeded against version 1" >&2
  exit 1
fi
echo "staged install: pkg-config and find_package programs print"
