"""Each element type through the library to pelu-emu and decoded back."""

from __future__ import annotations

import io

import pytest
from PIL import Image, ImageDraw

import pelu
from conftest import black, ink, ocr, zbar

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

BARCODES = [
    ("code128", "PELU-42 ok", b"CODE-128:PELU-42 ok"),
    ("code39", "PELU 39", b"CODE-39:PELU 39"),
    ("code93", "CODE93", b"CODE-93:CODE93"),
    ("ean13", "400638133393", b"EAN-13:4006381333931"),
    ("ean8", "9638507", b"EAN-8:96385074"),
    # zbar reads UPC-A as the EAN-13 it is a part of.
    ("upca", "03600029145", b"EAN-13:0036000291452"),
    ("itf", "123456", b"I2/5:123456"),
    ("codabar", "A40156B", b"Codabar:A40156B"),
]


def test_barcodes_by_symbology_name_decode_back(emulator):
    with pelu.connect(emulator.uri) as printer:
        for symbology, data, _ in BARCODES:
            label = pelu.Label(width_mm=100, length_mm=40)
            label.barcode(40, 40, data, symbology=symbology, narrow=3,
                          wide=7, height=120)
            printer.print(label)
    emulator.finish()
    assert len(emulator.labels()) == len(BARCODES)
    for number, (symbology, _, decoded) in enumerate(BARCODES, start=1):
        assert decoded in zbar(emulator.labels()[number - 1]), symbology


QR_DATA = [
    ("text", "https://example.com/track?id=0042"),
    ("unicode text as UTF-8", "Grüße € 東京"),
    ("bytes with NUL kept", b"PELU\0DEMO\0\0END"),
    ("every byte value", bytes(range(256))),
]


def test_qr_data_come_back_byte_for_byte(emulator):
    with pelu.connect(emulator.uri) as printer:
        for _, data in QR_DATA:
            label = pelu.Label(width_mm=100, length_mm=80)
            label.qr(40, 40, data, module=6, level="M")
            printer.print(label)
    emulator.finish()
    for number, (name, data) in enumerate(QR_DATA, start=1):
        expected = data.encode("utf-8") if isinstance(data, str) else data
        decoded = zbar(emulator.labels()[number - 1], binary=True)
        assert decoded == expected, name
        report = emulator.report(number)["elements"][0]
        assert bytes.fromhex(report["data_hex"]) == expected, name


def test_printer_font_and_truetype_text_read_back(emulator, tmp_path):
    label = pelu.Label(width_mm=104, length_mm=50)
    label.text(20, 20, "PRINTER FONT 42", font="5", scale_x=2, scale_y=2)
    label.truetype(20, 140, "TrueType labels", font=FONT, size=56)
    label.truetype(20, 240, "by fontconfig", font="DejaVu Sans:bold",
                   size=56)
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    image = emulator.image()
    assert "PRINTER FONT 42" in ocr(image.crop((0, 0, 832, 130)),
                                    tmp_path / "a.png")
    assert "TrueType labels" in ocr(image.crop((0, 130, 832, 230)),
                                    tmp_path / "b.png")
    assert "by fontconfig" in ocr(image.crop((0, 230, 832, 330)),
                                  tmp_path / "c.png")


@pytest.mark.parametrize("text, expected", [
    ("Café 42", "Café 42"),
    ("Café € 42", "Café € 42"),
])
def test_unicode_text_picks_the_right_call(emulator, tmp_path, text,
                                           expected):
    label = pelu.Label(width_mm=104, length_mm=30)
    label.truetype(20, 40, text, font=FONT, size=64)
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    assert expected in ocr(emulator.image(), tmp_path / "text.png")


def test_text_beyond_the_basic_plane_prints_through_the_wide_call(
        emulator):
    # U+1D538, double-struck A, lies beyond 16 bits: the wide call takes
    # it whole, and the text around it is drawn.
    label = pelu.Label(width_mm=104, length_mm=30)
    label.truetype(20, 40, "A\U0001d538B", font=FONT, size=64)
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    assert ink(emulator.image()) > 0
    assert emulator.report()["elements"][0]["type"] == "graphic"


def test_lines_and_boxes_cover_exactly_their_dots(emulator):
    label = pelu.Label(width_mm=100, length_mm=40)
    label.line(10, 20, 100, 3)
    label.line(200, 10, 50, 4, vertical=True)
    label.box(300, 10, 120, 80, 5)
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    image = emulator.image()
    assert ink(image, (10, 20, 110, 23)) == 100 * 3
    assert ink(image, (200, 10, 204, 60)) == 4 * 50
    assert ink(image, (300, 10, 420, 90)) == 120 * 80 - 110 * 70
    assert ink(image) == 300 + 200 + 120 * 80 - 110 * 70
    assert not black(image, 360, 50)  # inside the box


def _pattern() -> Image.Image:
    # Quadrants: black, white, white, black, with a 1-dot frame.
    picture = Image.new("L", (37, 21), 255)
    draw = ImageDraw.Draw(picture)
    draw.rectangle((0, 0, 18, 10), fill=0)
    draw.rectangle((19, 11, 36, 20), fill=0)
    draw.rectangle((0, 0, 36, 20), outline=0)
    return picture


def test_images_arrive_dot_for_dot(emulator, tmp_path):
    picture = _pattern()
    png = tmp_path / "pattern.png"
    picture.save(png)
    label = pelu.Label(width_mm=100, length_mm=40)
    label.image(10, 10, picture)
    label.image(100, 10, str(png), width=74)  # twice the size
    label.image(200, 10, picture, invert=True)
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    image = emulator.image()
    for y in range(21):
        for x in range(37):
            want = picture.getpixel((x, y)) < 128
            assert black(image, 10 + x, 10 + y) is want, (x, y)
            assert black(image, 200 + x, 10 + y) is not want, (x, y)
            assert black(image, 100 + 2 * x, 10 + 2 * y) is want, (x, y)
    # The bits that pad each row to a byte print nothing.
    assert ink(image, (47, 10, 56, 31)) == 0


def test_grey_is_thresholded_or_dithered(emulator):
    grey = Image.new("L", (64, 64), 96)  # darker than the threshold
    light = Image.new("L", (64, 64), 192)
    label = pelu.Label(width_mm=100, length_mm=40)
    label.image(10, 10, grey)
    label.image(100, 10, light)
    label.image(200, 10, grey, dither="floyd-steinberg")
    label.image(300, 10, light, threshold=200)
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    image = emulator.image()
    area = 64 * 64
    assert ink(image, (10, 10, 74, 74)) == area
    assert ink(image, (100, 10, 164, 74)) == 0
    # Grey 96 of 255 is about 62 % black when dithered.
    assert 0.5 * area < ink(image, (200, 10, 264, 74)) < 0.75 * area
    assert ink(image, (300, 10, 364, 74)) == area


def test_the_preview_is_what_pelu_emu_prints(emulator):
    # As wide as the emulator's paper, so both images are the same size.
    label = pelu.Label(width_mm=104, length_mm=40)
    label.line(10, 20, 100, 3)
    label.box(300, 10, 120, 80, 5)
    label.text(20, 100, "PREVIEW", font="4")
    label.qr(500, 20, "https://example.com/preview", module=4)
    preview = label.preview()
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    shown = Image.open(io.BytesIO(preview.png)).convert("L")
    assert shown.tobytes() == emulator.image().tobytes()
    assert preview.report["elements"] == emulator.report()["elements"]
    assert preview.boxes[:2] == [(10, 20, 100, 3), (300, 10, 120, 80)]
    assert all(box is not None for box in preview.boxes)


def test_status_reply(emulator):
    with pelu.connect(emulator.uri) as printer:
        label = pelu.Label(width_mm=50, length_mm=20).line(0, 0, 10)
        printer.print(label, copies=2)
        printer.print(pelu.Label(width_mm=50, length_mm=20).line(0, 0, 10)
                      .line(0, 5, 10))
        status = printer.status()
    assert status.ready
    assert status.labels_printed == 3
    assert status.elements_pending == 0
    assert status.text.startswith("READY,3,0,")
