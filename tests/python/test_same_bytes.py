"""One label, three front ends, the same bytes: each label file (with its
fields, CSV rows and images) is printed by the pelu tool, by the Python
package and by a C program on the label engine's calls, and all three
write the same wire bytes. Images handed over by Python as a path, as PNG
bytes or as a Pillow image print as the same label file does."""

from __future__ import annotations

import json
import os
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Optional

import pytest
from PIL import Image, ImageDraw

import pelu

TOOL = os.environ.get("PELU_TOOL", "")
C_PROGRAM = os.environ.get("PELU_LABEL_BYTES", "")
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WAIT_SECONDS = 120

pytestmark = pytest.mark.skipif(
    not TOOL or not C_PROGRAM,
    reason="set PELU_TOOL to pelu and PELU_LABEL_BYTES to label_bytes")


def write_pictures(directory: Path) -> None:
    """A grey gradient with a dark disc, and a colour logo with
    transparent corners."""
    gradient = Image.linear_gradient("L").resize((150, 90))
    ImageDraw.Draw(gradient).ellipse((40, 10, 110, 80), fill=40)
    gradient.save(directory / "gradient.png")
    logo = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    ImageDraw.Draw(logo).ellipse((0, 0, 63, 63), fill=(200, 30, 30, 255))
    ImageDraw.Draw(logo).rectangle((20, 20, 43, 43), fill=(20, 20, 200, 128))
    logo.save(directory / "logo.png")


def label(*elements: dict, **settings: object) -> dict:
    return {"width_mm": 104, "length_mm": 60, **settings,
            "elements": list(elements)}


def image(file: str, **keys: object) -> dict:
    return {"type": "image", "x": 20, "y": 20, "file": file, **keys}


EVERY_KIND = label(
    {"type": "line", "x": 10, "y": 5, "length": 700, "thickness": 3},
    {"type": "line", "x": 10, "y": 10, "length": 300,
     "direction": "vertical"},
    {"type": "box", "x": 20, "y": 20, "width": 200, "height": 100,
     "thickness": 4},
    {"type": "text", "x": 30, "y": 30, "text": "Grüße 42", "font": "5",
     "scale_x": 2, "scale_y": 3, "gap": 2, "rotation": 90},
    {"type": "ttf", "x": 250, "y": 20, "text": "Café", "font": FONT,
     "size_dots": 40},
    {"type": "ttf", "x": 250, "y": 80, "text": "Καλημέρα €",
     "size_pt": 14, "width_dots": 30, "rotation": 180},
    {"type": "barcode", "x": 30, "y": 150, "data": "PELU-1", "narrow": 3,
     "wide": 7, "height": 60, "readable": False},
    {"type": "barcode", "x": 30, "y": 250, "data": "400638133393",
     "symbology": "ean13", "rotation": 270},
    {"type": "qr", "x": 500, "y": 20, "data": "https://example.com/€",
     "module": 5, "level": "H", "mask": 3},
    {"type": "qr", "x": 500, "y": 250, "data_hex": "00ff10", "level": "L"},
    {"type": "qr", "x": 650, "y": 250, "data_base64": "UEVMVQBRUg==",
     "rotation": 90},
    image("gradient.png", x=300, y=300, width=120),
)

FIELDS = label(
    {"type": "text", "x": "{{X}}", "y": 10, "text": "Lot {{LOT}}"},
    {"type": "barcode", "x": 10, "y": 60, "data": "{{LOT}}"},
    {"type": "qr", "x": 400, "y": 10, "data": "https://t.example/{{LOT}}"},
    {"type": "ttf", "x": 10, "y": 200, "text": "{{NAME}}", "size_pt": 12},
    samples={"NAME": "Ada Lovelace", "LOT": "L-1", "X": "20"})

SYMBOLOGIES = label(*(
    {"type": "barcode", "x": 20, "y": 10 + 58 * index, "height": 40,
     "symbology": name, "data": data} for index, (name, data) in enumerate(
        [("code128", "Code 128"), ("code39", "CODE 39"),
         ("code93", "CODE93"), ("ean13", "4006381333931"),
         ("ean8", "9638507"), ("upca", "03600029145"), ("itf", "123456"),
         ("codabar", "A40156B")])), length_mm=70)


@dataclass
class Case:
    name: str
    document: dict
    rows: Optional[str] = None
    values: Dict[str, str] = field(default_factory=dict)
    samples: bool = False


CASES = [
    Case("every kind of element", EVERY_KIND),
    Case("every symbology", SYMBOLOGIES),
    Case("fields from values", FIELDS,
         values={"X": "35", "LOT": "A-17", "NAME": "Grace Hopper"}),
    Case("fields from the samples", FIELDS, values={"LOT": "S-9"},
         samples=True),
    Case("a CSV batch", FIELDS, rows="X,LOT,NAME\n10,A-1,Ada\n"
         '20,A-2,"Hopper, Grace"\n30,A-3,Jürgen\n'),
    Case("a CSV batch with a value over a column of its name", FIELDS,
         rows="LOT,NAME,X\nB-1,Ada,10\nB-2,Grace,20\n", values={"X": "44"}),
    Case("copies and settings", label(
        {"type": "text", "x": 10, "y": 10, "text": "THREE"}, copies=3,
        gap_mm=5, heat=12, speed=2)),
    Case("300 dpi in dots", {"dpi": 300, "width_dots": 1200,
                             "length_dots": 600, "elements": [
        {"type": "ttf", "x": 10, "y": 10, "text": "300 dpi",
         "size_pt": 20}]}),
    Case("a grey image, thresholded", label(image("gradient.png"))),
    Case("a grey image at another threshold, inverted", label(
        image("gradient.png", threshold=90, invert=True))),
    Case("a grey image, dithered", label(
        image("gradient.png", dither="floyd-steinberg"))),
    Case("a grey image scaled up, dithered", label(
        image("gradient.png", width=400, dither="floyd-steinberg"))),
    Case("a grey image scaled down to a height", label(
        image("gradient.png", height=45))),
    Case("a colour logo with transparency, thresholded", label(
        image("logo.png"))),
    Case("a colour logo with transparency, dithered", label(
        image("logo.png", width=100, height=80, dither="floyd-steinberg"))),
]


def _run(arguments: list) -> None:
    finished = subprocess.run(arguments, capture_output=True, text=True,
                              timeout=WAIT_SECONDS, check=False)
    assert finished.returncode == 0, finished.stderr


def by_the_tool(output: Path, path: Path, case: Case) -> bytes:
    arguments = [TOOL, "print", str(path), "--to", f"file:{output}",
                 "--quiet"]
    for name, value in case.values.items():
        arguments += ["--set", f"{name}={value}"]
    if case.rows is not None:
        arguments += ["--csv", str(path.parent / "rows.csv")]
    if case.samples:
        arguments.append("--samples")
    _run(arguments)
    return output.read_bytes()


def by_python(output: Path, path: Path, case: Case) -> bytes:
    if case.rows is not None:
        labels = pelu.load_batch(path, path.parent / "rows.csv", case.values)
    else:
        labels = [pelu.load_label(path, case.values, samples=case.samples)]
    with pelu.connect(f"file:{output}") as printer:
        printer.print_all(labels)
    return output.read_bytes()


def by_c(output: Path, path: Path, case: Case) -> bytes:
    arguments = [C_PROGRAM, str(output), str(path)]
    if case.rows is not None:
        arguments += ["--csv", str(path.parent / "rows.csv")]
    if case.samples:
        arguments.append("--samples")
    arguments += [f"{name}={value}" for name, value in case.values.items()]
    _run(arguments)
    return output.read_bytes()


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_tool_python_and_c_send_the_same_bytes(tmp_path, case):
    write_pictures(tmp_path)
    path = tmp_path / "label.json"
    path.write_text(json.dumps(case.document), encoding="utf-8")
    if case.rows is not None:
        (tmp_path / "rows.csv").write_text(case.rows, encoding="utf-8")
    tool = by_the_tool(tmp_path / "tool.bin", path, case)
    assert tool.startswith(b"^Q") and tool.endswith(b"E\r\n")
    assert by_python(tmp_path / "python.bin", path, case) == tool
    assert by_c(tmp_path / "c.bin", path, case) == tool


def _as_path(picture: Path) -> object:
    return picture


def _as_png_bytes(picture: Path) -> object:
    return picture.read_bytes()


def _as_pillow_image(picture: Path) -> object:
    with Image.open(picture) as opened:
        opened.load()
        return opened


def _as_pillow_grey(picture: Path) -> object:
    # Grey without transparency goes to the engine as its pixels.
    return _as_pillow_image(picture).convert("L")


SOURCES = [("a path", _as_path), ("PNG bytes", _as_png_bytes),
           ("a Pillow image", _as_pillow_image),
           ("grey Pillow pixels", _as_pillow_grey)]
PICTURES = [
    ("grey", "gradient.png", {}),
    ("grey, dithered and scaled", "gradient.png",
     {"dither": "floyd-steinberg", "width": 200}),
    ("colour with transparency, dithered", "logo.png",
     {"dither": "floyd-steinberg"}),
    ("colour with transparency, inverted", "logo.png",
     {"invert": True, "threshold": 150}),
]


# Grey pixels stand for a grey picture only.
IMAGE_CASES = [(source, picture) for source in SOURCES for picture in PICTURES
               if source[1] is not _as_pillow_grey or picture[1] ==
               "gradient.png"]


@pytest.mark.parametrize("source, picture", IMAGE_CASES, ids=[
    f"{source[0]}, {picture[0]}" for source, picture in IMAGE_CASES])
def test_images_from_python_send_what_the_label_file_sends(tmp_path, source,
                                                           picture):
    _, make_source = source
    _, file, options = picture
    write_pictures(tmp_path)
    path = tmp_path / "label.json"
    path.write_text(json.dumps(label(image(file, **options))),
                    encoding="utf-8")
    from_file = by_c(tmp_path / "c.bin", path, Case(file, {}))
    built = pelu.Label(width_mm=104, length_mm=60)
    built.image(20, 20, make_source(tmp_path / file), **options)
    assert built.stream() == from_file


def test_an_image_file_pillow_reads_prints_as_its_pillow_image(tmp_path):
    # No PNG: Pillow reads the file, and the engine gets its pixels.
    write_pictures(tmp_path)
    photo = tmp_path / "photo.jpg"
    with Image.open(tmp_path / "logo.png") as logo:
        logo.convert("RGB").save(photo, quality=90)
    from_path = pelu.Label(length_mm=20).image(10, 10, photo,
                                               dither="floyd-steinberg")
    with Image.open(photo) as opened:
        from_pillow = pelu.Label(length_mm=20).image(
            10, 10, opened, dither="floyd-steinberg")
    assert from_path.stream() == from_pillow.stream()


def _by_calls(directory: Path) -> bytes:
    return pelu.Label(length_mm=20).image(0, 0, directory / "dots.png") \
        .stream()


def _from_a_label_file(directory: Path) -> bytes:
    path = directory / "dots.json"
    path.write_text(json.dumps(label(image("dots.png", x=0, y=0),
                                     length_mm=20)))
    return pelu.load_label(path).stream()


@pytest.mark.parametrize("printed", [_by_calls, _from_a_label_file],
                         ids=["by calls", "from a label file"])
def test_a_rewritten_image_file_prints_anew(tmp_path, printed):
    # A process prints many labels; an image file may change in between.
    Image.new("L", (16, 16), 0).save(tmp_path / "dots.png")
    black = printed(tmp_path)
    Image.new("L", (16, 16), 255).save(tmp_path / "dots.png")
    white = printed(tmp_path)
    assert black != white
    assert white == pelu.Label(length_mm=20).image(
        0, 0, (tmp_path / "dots.png").read_bytes()).stream()
