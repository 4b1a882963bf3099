#!/usr/bin/env python3
"""How fast pelu design shows a change: a label opened in headless
Chromium, EDITS arrow-key moves of one element, each timed by the page with
performance.now() from the key press to the new image decoded. Prints the
median and the worst in ms.

  bench/design_latency.py PELU [LABEL.json] [--edits N]

Needs chromium, chromedriver and python3-selenium (the `browser` group).
"""

import argparse
import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" /
                       "design"))
from design_page import Designer, measure_edits, open_page, start_browser  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pelu", help="the pelu program")
    parser.add_argument("label", nargs="?",
                        default=str(Path(__file__).resolve().parent.parent /
                                    "examples" / "labels" / "shipping.json"))
    parser.add_argument("--edits", type=int, default=50)
    parser.add_argument("--element", type=int, default=8,
                        help="index of the element moved")
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as profile:
        designer = Designer(arguments.pelu, arguments.label)
        driver = start_browser(profile)
        try:
            open_page(driver, designer)
            latencies = measure_edits(driver, arguments.edits,
                                      arguments.element)
        finally:
            driver.quit()
            designer.stop()
    print(f"{Path(arguments.label).name}: {len(latencies)} edits, median "
          f"{statistics.median(latencies):.1f} ms, worst "
          f"{max(latencies):.1f} ms")


if __name__ == "__main__":
    main()
