"""The package sends exactly what a C program sends for the same label."""

from __future__ import annotations

import json
import os
import subprocess

import pytest
from PIL import Image

import pelu

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def same_label() -> pelu.Label:
    label = pelu.Label(length_mm=50, heat=8, speed=4, gap_mm=3)
    label.text(20, 20, "Price 42", font="3", scale_x=2, rotation=90)
    label.line(10, 90, 300, 3)
    label.line(10, 100, 50, 2, vertical=True)
    label.truetype(20, 120, "Café", font=FONT, size=40)
    label.truetype(20, 180, "Grüße €", font=FONT, size=40, width=30,
                   rotation=90)
    label.barcode(20, 260, "PELU-1", symbology="code128", narrow=2, wide=6)
    label.qr(400, 20, b"PELU\0QR", module=4, level="Q")
    label.image(600, 20, pelu.Bitmap(12, 2, bytes([0xF0, 0x30, 0x0F, 0xC0])))
    return label


SAME_LABEL_FILE = {
    "length_mm": 50,
    "elements": [
        {"type": "text", "x": 20, "y": 20, "text": "Price 42", "scale_x": 2,
         "rotation": 90},
        {"type": "line", "x": 10, "y": 90, "length": 300, "thickness": 3},
        {"type": "line", "x": 10, "y": 100, "length": 50,
         "direction": "vertical"},
        {"type": "ttf", "x": 20, "y": 120, "text": "Café", "font": FONT,
         "size_dots": 40},
        {"type": "ttf", "x": 20, "y": 180, "text": "{{greeting}}",
         "font": FONT, "size_dots": 40, "width_dots": 30, "rotation": 90},
        {"type": "barcode", "x": 20, "y": 260, "data": "PELU-1", "wide": 6},
        {"type": "qr", "x": 400, "y": 20, "data_hex": "50454c55005152",
         "module": 4, "level": "Q"},
    ],
}


def c_bytes(tmp_path) -> bytes:
    output = tmp_path / "from-c.bin"
    subprocess.run([os.environ["PELU_SAME_LABEL"], str(output)], check=True,
                   timeout=60)
    return output.read_bytes()


@pytest.mark.parametrize("gather", [None, False, True])
def test_bytes_equal_those_of_the_same_label_from_c(tmp_path, gather):
    output = tmp_path / "from-python.bin"
    with pelu.connect(f"file:{output}", gather=gather) as printer:
        printer.print(same_label())
    expected = c_bytes(tmp_path)
    assert len(expected) > 500
    assert output.read_bytes() == expected


def write_the_bitmap_as_png(path) -> None:
    """The 12 x 2 image of the C label as black and white pixels."""
    bitmap = pelu.Bitmap(12, 2, bytes([0xF0, 0x30, 0x0F, 0xC0]))
    picture = Image.new("L", (12, 2), 255)
    picture.putdata([0 if bitmap.black(x, y) else 255
                     for y in range(2) for x in range(12)])
    picture.save(path)


def test_a_label_file_sends_the_bytes_of_the_same_label_built_in_python(
        tmp_path):
    document = tmp_path / "same.json"
    write_the_bitmap_as_png(tmp_path / "bits.png")
    image = {"type": "image", "x": 600, "y": 20, "file": "bits.png"}
    document.write_text(json.dumps({
        **SAME_LABEL_FILE,
        "elements": SAME_LABEL_FILE["elements"] + [image]}), encoding="utf-8")
    from_file = pelu.load_label(document, {"greeting": "Grüße €"})
    sent = tmp_path / "from-file.bin"
    with pelu.connect(f"file:{sent}") as printer:
        printer.print(from_file)
    assert sent.read_bytes() == c_bytes(tmp_path)


@pytest.mark.parametrize("label_copies, copies, expected", [
    (3, None, 3), (3, 2, 2), (1, None, 1)])
def test_copies_repeat_the_stream_of_one(tmp_path, label_copies, copies,
                                         expected):
    label = pelu.Label(length_mm=20, copies=label_copies).text(10, 10, "C")
    output = tmp_path / "copies.bin"
    with pelu.connect(f"file:{output}") as printer:
        printer.print(label, copies)
    one = label.stream(1)
    assert one.startswith(b"^Q") and one.endswith(b"E\r\n")
    assert output.read_bytes() == one * expected == label.stream(copies)
    assert label.copies == label_copies  # its own count, kept
