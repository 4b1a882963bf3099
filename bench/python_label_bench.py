#!/usr/bin/env python3
"""The Python package against the pelu tool on the same label, side by side
in one run: an 800 x 800 grey photo, Floyd-Steinberg dithered, on a label
of 104 x 104 mm, printed to /dev/null.

- `pelu print label.json --to file:/dev/null`, as a whole process;
- Python building the same label by calls (`Label.image` of the PNG file)
  and printing it, in a running interpreter;
- Python reading the same label file (`pelu.load_label`) and printing it;
- Python as a whole process (interpreter start and `import pelu`
  included), for reference.

The goal: Python within 1.2 times the tool's time. Medians of RUNS runs
after one warm-up each.

Usage: bench/python_label_bench.py [--build build/bench] [--runs 30]
                                   [--package DIR]
Builds the Release tree first unless --no-build is given."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SIDE = 800
GOAL = 1.2


def build(tree: Path) -> None:
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree),
                    "-DCMAKE_BUILD_TYPE=Release", "-DPELU_BUILD_TESTS=OFF",
                    "-DPELU_BUILD_BENCH=ON"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(tree), "-j", str(os.cpu_count()),
                    "--target", "pelu-tool", "pelu", "pelu-label"],
                   check=True, stdout=subprocess.DEVNULL)


def write_photo(path: Path) -> None:
    """A smooth grey picture with detail, so the dither has work
    everywhere."""
    from PIL import Image
    photo = Image.radial_gradient("L").resize((SIDE, SIDE))
    photo.paste(Image.linear_gradient("L").resize((SIDE // 2, SIDE // 2)),
                (SIDE // 4, SIDE // 4))
    photo.save(path)


LABEL = ('{"width_mm": 104, "length_mm": 104, "elements": [{"type": '
         '"image", "x": 0, "y": 0, "file": "photo.png", "dither": '
         '"floyd-steinberg"}]}')


def median_ms(run, runs: int) -> float:
    """The median time of ``run(number)`` over the runs, after a warm-up
    run 0."""
    run(0)
    times = []
    for number in range(1, runs + 1):
        start = time.perf_counter()
        run(number)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def process(arguments, environment) -> None:
    subprocess.run(arguments, check=True, env=environment,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


PYTHON_PROCESS = """
import sys
import pelu
label = pelu.Label(width_mm=104, length_mm=104)
label.image(0, 0, sys.argv[1], dither="floyd-steinberg")
with pelu.connect("file:/dev/null") as printer:
    printer.print(label)
"""


def main() -> None:
    options = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    options.add_argument("--build", type=Path, default=ROOT / "build/bench")
    options.add_argument("--runs", type=int, default=30)
    options.add_argument("--no-build", action="store_true")
    options.add_argument("--package", type=Path, default=ROOT / "python",
                         help="the folder holding the pelu package to "
                         "measure, for one of another version")
    arguments = options.parse_args()
    tree = arguments.build.resolve()
    if not arguments.no_build:
        build(tree)
    environment = dict(
        os.environ, PYTHONPATH=str(arguments.package),
        PELU_LIBRARY=str(tree / "lib/libpelu.so.1"),
        PELU_LABEL_LIBRARY=str(tree / "lib/libpelu-label.so.1"))
    os.environ.update(environment)
    sys.path.insert(0, str(arguments.package))
    import pelu

    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        runs = arguments.runs
        write_photo(work / "photo.png")
        # A file of its own for every run: the engine keeps what it decoded
        # from a path, and each run is to decode and dither anew.
        for number in range(runs + 1):
            for user in ("tool", "calls", "file", "process"):
                copy = work / f"photo-{user}-{number}.png"
                copy.write_bytes((work / "photo.png").read_bytes())
                (work / f"label-{user}-{number}.json").write_text(
                    LABEL.replace("photo.png", copy.name))

        def by_calls(number: int) -> None:
            label = pelu.Label(width_mm=104, length_mm=104)
            label.image(0, 0, work / f"photo-calls-{number}.png",
                        dither="floyd-steinberg")
            with pelu.connect("file:/dev/null") as printer:
                printer.print(label)

        def from_file(number: int) -> None:
            with pelu.connect("file:/dev/null") as printer:
                printer.print(pelu.load_label(
                    work / f"label-file-{number}.json"))

        tool = median_ms(lambda number: process(
            [str(tree / "bin/pelu"), "print",
             str(work / f"label-tool-{number}.json"), "--to",
             "file:/dev/null"], environment), runs)
        calls = median_ms(by_calls, runs)
        file = median_ms(from_file, runs)
        whole = median_ms(lambda number: process(
            [sys.executable, "-c", PYTHON_PROCESS,
             str(work / f"photo-process-{number}.png")], environment), runs)

    print(f"{SIDE} x {SIDE} Floyd-Steinberg image, medians of {runs} runs")
    print(f"  pelu print (process)          {tool:8.2f} ms")
    for name, value in (("Python, label by calls", calls),
                        ("Python, load_label", file),
                        ("Python as a process", whole)):
        print(f"  {name:29s} {value:8.2f} ms  ratio {value / tool:5.2f}")
    met = max(calls, file) <= GOAL * tool
    print(f"goal: Python within {GOAL} x the tool: "
          f"{'met' if met else 'missed'}")


if __name__ == "__main__":
    main()
