#!/usr/bin/env python3
"""Prints one label built in Python: a frame, printer-font text, TrueType
text in any script the font holds, and a QR code.

Usage: hello.py [PRINTER_URI]   (default tcp://127.0.0.1:9100)
"""

import sys

import pelu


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
    try:
        with pelu.connect(uri) as printer:
            printer.print(label)
    except pelu.PeluError as error:
        print(f"hello.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
