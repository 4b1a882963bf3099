"""What the machine offers labels, as the package lists it: the same list
the pelu tool prints, from the same engine."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys

import pytest

import pelu

TOOL = os.environ.get("PELU_TOOL", "")


def tool_fonts(*args: str) -> list:
    result = subprocess.run([TOOL, "fonts", "--json", *args],
                            stdout=subprocess.PIPE, check=True, timeout=60)
    return [pelu.Font(font["family"], font["style"], font["file"],
                      tuple(font["scripts"]))
            for font in json.loads(result.stdout)]


@pytest.mark.parametrize("script,family", [
    (None, None), ("latin", None), ("arabic", "sans"), (None, "DEJAVU"),
    ("han", None)])
def test_fonts_are_the_tools_list(script, family):
    args = ((["--script", script] if script else []) +
            (["--family", family] if family else []))
    assert pelu.fonts(script=script, family=family) == tool_fonts(*args)


def test_the_build_fonts_are_listed_with_their_scripts():
    dejavu = [font for font in pelu.fonts(family="DejaVu Sans")
              if font.file.endswith("/DejaVuSans.ttf")]
    assert len(dejavu) == 1
    assert {"latin", "greek", "cyrillic"} <= set(dejavu[0].scripts)
    assert set(dejavu[0].scripts) <= set(pelu.font_scripts())


# A printer-class device and a keyboard on a bus umockdev emulates for the
# real libusb.
def usb_device(sysname: str, address: int, vendor: int, product: int,
               interface_class: int) -> str:
    descriptors = bytes([
        18, 1, 0, 2, 0, 0, 0, 64, vendor & 0xff, vendor >> 8, product & 0xff,
        product >> 8, 0, 1, 0, 0, 0, 1, 9, 2, 25, 0, 1, 1, 0, 0x80, 50,
        9, 4, 0, 0, 1, interface_class, 1, 2, 0, 7, 5, 0x02, 2, 0, 2, 0])
    node = f"bus/usb/001/{address:03d}"
    return (f"P: /devices/usb1/{sysname}\nN: {node}\nE: DEVNAME=/dev/{node}\n"
            "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\nA: busnum=1\n"
            f"A: devnum={address}\nA: bConfigurationValue=1\n"
            f"H: descriptors={descriptors.hex()}\n\n")


def test_devices_are_the_tools_list(tmp_path):
    bus = tmp_path / "bus.umockdev"
    bus.write_text(usb_device("1-1", 4, 0x0a5f, 0x00d3, 7) +
                   usb_device("1-2", 7, 0x046d, 0xc52b, 3))
    run = [shutil.which("umockdev-run") or "umockdev-run", "-d", str(bus),
           "--"]
    listed = subprocess.run(
        run + [sys.executable, "-c",
               "import json, pelu; print(json.dumps(pelu.devices()))"],
        stdout=subprocess.PIPE, check=True, timeout=60)
    tool = subprocess.run(run + [TOOL, "devices", "--json"],
                          stdout=subprocess.PIPE, check=True, timeout=60)
    expected = [[d["uri"], int(d["vendor_id"], 16), int(d["product_id"], 16),
                 d["bus"], d["address"], d["printer_class"],
                 d["manufacturer"], d["product"], d["serial"]]
                for d in json.loads(tool.stdout)]
    assert json.loads(listed.stdout) == expected
    assert [d[0] for d in expected] == ["usb://0a5f:00d3"]
