#!/usr/bin/env python3
"""Prints one label built in Python: a frame, printer-font text, TrueType
text in any script the font holds, a QR code and, with Pillow, a logo drawn
with it.

Usage: hello.py [PRINTER_URI]   (default tcp://127.0.0.1:9100)
"""

import sys

import pelu


def logo():
    """A small logo drawn with Pillow; None without Pillow."""
    try:
        from PIL import Image, ImageDraw
    except ImportError:
        return None
    picture = Image.new("L", (120, 120), 255)
    draw = ImageDraw.Draw(picture)
    draw.ellipse((0, 0, 119, 119), fill=0)
    draw.rectangle((35, 35, 84, 84), fill=255)
    return picture


def main() -> int:
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    uri = sys.argv[1] if len(sys.argv) > 1 else "tcp://127.0.0.1:9100"
    label = pelu.Label(width_mm=100, length_mm=50)
    label.box(10, 10, label.dots(100) - 20, label.dots(50) - 20, 4)
    label.text(30, 30, "HELLO FROM PYTHON", font="4", scale_x=2)
    label.truetype(30, 100, "Grüße, Καλημέρα, Привет €", size=40)
    label.qr(600, 150, "https://example.com/hello", module=5)
    picture = logo()
    if picture is not None:
        label.image(440, 170, picture, width=100, dither="floyd-steinberg")
    try:
        with pelu.connect(uri) as printer:
            printer.print(label)
    except pelu.PeluError as error:
        print(f"hello.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
