#!/usr/bin/env python3
"""Prints a shipping label from the label file shipping.json, its fields
filled from Python values, and then asks the printer for its status.

Usage: shipping.py [PRINTER_URI] [NAME] [CITY] [TRACKING]
"""

import sys
from pathlib import Path

import pelu

HERE = Path(__file__).resolve().parent


def main() -> int:
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    arguments = sys.argv[1:] + [None] * 4
    uri = arguments[0] or "tcp://127.0.0.1:9100"
    fields = {"name": arguments[1] or "Jürgen Müller",
              "city": arguments[2] or "München",
              "tracking": arguments[3] or "PELU-000042"}
    try:
        label = pelu.load_label(HERE / "shipping.json", fields)
        with pelu.connect(uri) as printer:
            printer.print(label)
            print(f"printed; the printer says {printer.status().text.strip()}")
    except pelu.PeluError as error:
        print(f"shipping.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
