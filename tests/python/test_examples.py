"""The three examples print correct labels on pelu-emu."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

from conftest import ocr, zbar

EXAMPLES = Path(os.environ.get(
    "PELU_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "examples" / \
    "python"


def run(example: str, *arguments: str) -> str:
    finished = subprocess.run(
        [sys.executable, str(EXAMPLES / example), *arguments],
        capture_output=True, text=True, timeout=120, check=False)
    assert finished.returncode == 0, finished.stderr
    return finished.stdout


def test_hello(emulator, tmp_path):
    run("hello.py", emulator.uri)
    emulator.finish()
    png = emulator.labels()[0]
    assert b"QR-Code:https://example.com/hello" in zbar(png)
    image = emulator.image()
    assert "HELLO FROM PYTHON" in ocr(image.crop((0, 0, 800, 90)),
                                      tmp_path / "a.png")
    # Tesseract's English model reads the Greek and Cyrillic as Latin
    # look-alikes, but the euro sign comes only from the wide call.
    assert "€" in ocr(image.crop((0, 90, 800, 150)), tmp_path / "b.png")
    kinds = [element["type"] for element in emulator.report()["elements"]]
    assert kinds.count("graphic") == 2  # the TrueType line and the logo


def test_shipping(emulator):
    output = run("shipping.py", emulator.uri, "Ada Lovelace", "London",
                 "PELU-777")
    emulator.finish()
    assert "READY,1,0," in output
    decoded = zbar(emulator.labels()[0])
    assert b"CODE-128:PELU-777" in decoded
    assert b"QR-Code:https://example.com/t/PELU-777" in decoded
    texts = [element.get("type") for element in
             emulator.report()["elements"]]
    assert texts.count("graphic") == 2  # the two TrueType lines


def test_batch_over_two_printers(emulator_factory):
    first, second = emulator_factory(), emulator_factory()
    output = run("batch.py", f"{first.uri},{second.uri}")
    first.finish()
    second.finish()
    assert "printed 4 labels on 2 printer(s)" in output
    codes = [zbar(png) for emulator in (first, second)
             for png in emulator.labels()]
    assert [b"PELU-100001" in codes[0], b"PELU-100003" in codes[1],
            b"PELU-100002" in codes[2], b"PELU-100004" in codes[3]] == \
        [True] * 4
