"""Fixtures: a real pelu-emu on a loopback port of its own, and readers
that decode what it printed (zbar for codes, tesseract for text, Pillow for
pixels)."""

from __future__ import annotations

import json
import os
import re
import subprocess
import time
from pathlib import Path
from typing import Iterator, List, Optional

import pytest
from PIL import Image

EMULATOR = os.environ.get("PELU_EMU", "")
WAIT_SECONDS = 30


def pytest_configure(config: pytest.Config) -> None:
    if not EMULATOR or not os.access(EMULATOR, os.X_OK):
        raise pytest.UsageError(
            "set PELU_EMU to the pelu-emu program (CTest does)")
    if not os.environ.get("PELU_LIBRARY"):
        raise pytest.UsageError(
            "set PELU_LIBRARY to libpelu.so.1 of the build (CTest does)")


class Emulator:
    """pelu-emu serving one connection (--once) into a directory."""

    def __init__(self, directory: Path) -> None:
        self.directory = directory
        self.out = directory / "out"
        port_file = directory / "port"
        self._stderr = open(directory / "stderr", "wb")
        self.process = subprocess.Popen(
            [EMULATOR, "--listen", "127.0.0.1:0", "--port-file",
             str(port_file), "--out", str(self.out), "--once"],
            stdout=subprocess.DEVNULL, stderr=self._stderr)
        deadline = time.monotonic() + WAIT_SECONDS
        while not port_file.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("pelu-emu did not come up: " +
                                   (directory / "stderr").read_text())
            time.sleep(0.01)
        self.port = int(port_file.read_text())
        self.uri = f"tcp://127.0.0.1:{self.port}"

    def finish(self) -> None:
        """Waits until the emulator has served its connection and exited."""
        assert self.process.wait(WAIT_SECONDS) == 0, self.stderr()

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(WAIT_SECONDS)
        self._stderr.close()

    def stderr(self) -> str:
        return (self.directory / "stderr").read_text(errors="replace")

    def labels(self) -> List[Path]:
        return sorted(self.out.glob("label-*.png"))

    def image(self, number: int = 1) -> Image.Image:
        return Image.open(self.out / f"label-{number:04d}.png").convert("L")

    def report(self, number: int = 1) -> dict:
        return json.loads((self.out / f"label-{number:04d}.json").read_text())


@pytest.fixture
def emulator_factory(tmp_path: Path) -> Iterator:
    started: List[Emulator] = []

    def start() -> Emulator:
        directory = tmp_path / f"emulator-{len(started) + 1}"
        directory.mkdir()
        started.append(Emulator(directory))
        return started[-1]

    yield start
    for emulator in started:
        emulator.stop()


@pytest.fixture
def emulator(emulator_factory) -> Emulator:
    return emulator_factory()


def zbar(png: Path, binary: bool = False) -> bytes:
    """What zbarimg reads from the image: ``TYPE:data`` lines, or the raw
    bytes of the one code with ``binary``."""
    arguments = ["zbarimg", "-q"]
    if binary:
        arguments += ["--raw", "-Sbinary"]
    found = subprocess.run(arguments + [str(png)], capture_output=True,
                           timeout=WAIT_SECONDS, check=False)
    return found.stdout


def ocr(image: Image.Image, path: Path) -> str:
    """Tesseract's reading of the image, whitespace folded."""
    image.save(path)
    found = subprocess.run(["tesseract", str(path), "stdout", "--psm", "6"],
                           capture_output=True, text=True,
                           timeout=WAIT_SECONDS, check=False)
    return re.sub(r"\s+", " ", found.stdout).strip()


def black(image: Image.Image, x: int, y: int) -> bool:
    return image.getpixel((x, y)) < 128


def ink(image: Image.Image, box: Optional[tuple] = None) -> int:
    """The number of black dots (in ``box``)."""
    region = image.crop(box) if box else image
    return sum(1 for level in region.getdata() if level < 128)

