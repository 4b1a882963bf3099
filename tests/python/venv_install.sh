#!/bin/sh
# pip install of the package into a fresh virtual environment, offline, and
# a label printed from it into a file with the build's library.
# Usage: venv_install.sh PYTHON3 PACKAGE_DIR WORK_DIR LIBRARY ENGINE
set -eu
python3=$1 package=$2 work=$3 library=$4 engine=$5

rm -rf "$work"
mkdir -p "$work"
# setuptools builds in the source directory; a copy keeps the tree clean.
cp -R "$package" "$work/source"
# Offline, the build tools (setuptools, wheel) are the system's: Debian's
# python3-setuptools and python3-wheel.
"$python3" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation \
  --disable-pip-version-check "$work/source"

cd "$work"
PELU_LIBRARY=$library PELU_LABEL_LIBRARY=$engine "$work/venv/bin/python" - <<'PYTHON'
import os
import sys

import pelu

assert pelu.__file__.startswith(sys.prefix), pelu.__file__
label = pelu.Label(width_mm=50, length_mm=20).line(10, 10, 100)
with pelu.connect("file:label.bin") as printer:
    printer.print(label)
sent = open("label.bin", "rb").read()
assert sent.endswith(b"Lo,10,10,110,12\r\nE\r\n"), sent
print("installed", pelu.__version__, "at", os.path.dirname(pelu.__file__))
PYTHON
