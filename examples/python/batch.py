#!/usr/bin/env python3
"""Prints one shipping label per row of a CSV file, after checking every
row, to one or more printers in turn (each URI a printer of its own).

Usage: batch.py [PRINTER_URI[,PRINTER_URI...]] [CSV_FILE]
       (default tcp://127.0.0.1:9100 and parcels.csv beside this script)
"""

import contextlib
import sys
from pathlib import Path

import pelu

HERE = Path(__file__).resolve().parent


def main() -> int:
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    uris = (sys.argv[1] if len(sys.argv) > 1
            else "tcp://127.0.0.1:9100").split(",")
    rows = sys.argv[2] if len(sys.argv) > 2 else HERE / "parcels.csv"
    try:
        # Every row becomes a checked label before the first byte is sent.
        labels = pelu.load_batch(HERE / "shipping.json", rows)
        with contextlib.ExitStack() as stack:
            printers = [stack.enter_context(pelu.connect(uri)) for uri in uris]
            for number, label in enumerate(labels):
                printers[number % len(printers)].print(label)
    except pelu.PeluError as error:
        print(f"batch.py: {error}", file=sys.stderr)
        return 1
    print(f"printed {len(labels)} labels on {len(uris)} printer(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
