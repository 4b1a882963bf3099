#!/usr/bin/env python3
"""Printing-system benchmarks, side by side in one run:

1. rastertopelu against CUPS's own label filter rastertolabel (its model
   17, whose graphics are raw bytes like ours) on the same CUPS raster
   page, 4 x 6 in at 203 dpi, each run as a whole process the way cupsd runs
   it, its output read from a pipe. Two pages: a QR code, and a PDF of text
   lines rasterised by CUPS's own filters.
   The same pages 20 times in one document show the cost per page once
   the process has started.
2. pelu-printer: pages per second for a 100-page PWG raster job, from the
   Print-Job request to the last byte at a loopback printer (a raw sink, and
   pelu-emu, which also renders every label to PNG).

Usage: bench/cups_bench.py [--build build/test] [--runs 50]
Needs a build with the tests (make_page) and root for nothing: no cupsd."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "cups"))
from printing_system import (Emulator, PrinterApp, RawSink,  # noqa: E402
                             Workspace, run, text_pdf, wait_until)

CUPS_SERVERBIN = Path(subprocess.run(
    ["cups-config", "--serverbin"], capture_output=True,
    text=True).stdout.strip() or "/usr/lib/cups")


MANY_PAGES = 20


def page_count(name):
    return MANY_PAGES if name.endswith(f"x{MANY_PAGES}") else 1


def filter_run_ms(program, page, env):
    start = time.perf_counter()
    process = subprocess.Popen([str(program), "1", "bench", "page", "1", "",
                                str(page)], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=env)
    size = len(process.stdout.read())
    process.wait()
    elapsed = (time.perf_counter() - start) * 1000
    if process.returncode != 0:
        raise RuntimeError(f"{program} failed on {page}")
    return elapsed, size


# rastertolabel's model whose graphics are raw bitmap rows, as ours are.
RAW_ROWS_MODEL = "*cupsModelNumber: 17"


def label_ppd(directory):
    """The PPD of CUPS's sample drivers for rastertolabel's raw-row model,
    compiled here."""
    run(["ppdc", "-d", str(directory),
         "/usr/share/cups/drv/sample.drv"])
    for ppd in sorted(directory.glob("*.ppd")):
        text = ppd.read_text(errors="replace")
        if "rastertolabel" in text and RAW_ROWS_MODEL in text:
            return ppd
    raise RuntimeError("no rastertolabel PPD among CUPS's sample drivers")


def make_pages(build, workspace, pelu_ppd):
    qr = workspace.path / "qr.ras"
    run([str(build / "make_page"), "cups", str(qr), "--qr", "benchmark page",
         "--width-in", "4", "--length-in", "6"])
    pdf = workspace.path / "text.pdf"
    text_pdf(pdf, [f"LINE {n} OF A SHIPPING LABEL" for n in range(9)],
             width_pt=288, height_pt=432, size=18)
    text = workspace.path / "text.ras"
    result = subprocess.run(
        ["cupsfilter", "-p", str(pelu_ppd), "-m", "application/vnd.cups-raster",
         "-o", "media=w288h432", str(pdf)], capture_output=True, timeout=60)
    text.write_bytes(result.stdout)
    pages = {"QR code": qr, "text lines": text}
    # The same pages 20 times in one document: a raster stream is its sync
    # word and then pages, so a page repeats by its bytes after the word.
    for name, page in list(pages.items()):
        data = page.read_bytes()
        repeated = page.with_suffix(".x20.ras")
        repeated.write_bytes(data + data[4:] * (MANY_PAGES - 1))
        pages[f"{name} x{MANY_PAGES}"] = repeated
    return pages


def bench_filters(build, workspace, runs):
    pelu_ppd = build.parent / "share/ppd/pelu/pelu.ppd"
    reference_ppd = label_ppd(workspace.dir("sample-ppd"))
    filters = {
        "rastertopelu": (build / "rastertopelu",
                         dict(os.environ, PPD=str(pelu_ppd))),
        "rastertolabel": (CUPS_SERVERBIN / "filter/rastertolabel",
                          dict(os.environ, PPD=str(reference_ppd))),
    }
    print(f"== filters: one 4 x 6 in page at 203 dpi, {runs} runs each, "
          "median ms per page, each document a whole process")
    print(f"{'page':<16} {'filter':<14} {'median ms':>10} {'min ms':>8} "
          f"{'bytes out':>10}")
    for name, page in make_pages(build, workspace, pelu_ppd).items():
        medians = {}
        for label, (program, env) in filters.items():
            times, size = [], 0
            for _ in range(runs):
                elapsed, size = filter_run_ms(program, page, env)
                times.append(elapsed / page_count(name))
            medians[label] = statistics.median(times)
            print(f"{name:<16} {label:<14} {medians[label]:>10.2f} "
                  f"{min(times):>8.2f} {size:>10}")
        print(f"{name:<16} {'ratio':<14} "
              f"{medians['rastertopelu'] / medians['rastertolabel']:>10.2f}"
              "   (ours / rastertolabel)")


def submit(app, printer, page):
    test = ROOT / "tests/cups/print-label.test"
    start = time.perf_counter()
    run(["ipptool", "-d", "format=image/pwg-raster", "-d",
         "media=oe_4x6-label_4x6in", "-f", str(page), app.uri(printer),
         str(test)], timeout=600)
    return start


def bench_printer_app(build, workspace, pages):
    page = workspace.path / "job.pwg"
    run([str(build / "make_page"), "pwg", str(page), "--qr", "throughput",
         "--width-in", "4", "--length-in", "6", "--pages", str(pages)])
    sys.stdout.flush()
    print(f"\n== pelu-printer: a {pages}-page PWG raster job (4 x 6 in, "
          "203 dpi), Print-Job to the last byte")
    sink = RawSink()
    app = PrinterApp(str(build / "pelu-printer"), workspace)
    try:
        app.command("add", "-d", "lab", "-m", "pelu_203dpi", "-v",
                    f"socket://127.0.0.1:{sink.port}")
        start = submit(app, "lab", page)
        sink.wait_connections(1, 600)
        seconds = sink.last_byte - start
        print(f"raw sink:  {seconds:.3f} s, {pages / seconds:.1f} pages/s")
        emulator = Emulator(str(build / "pelu-emu"), workspace)
        try:
            app.command("add", "-d", "emu", "-m", "pelu_203dpi", "-v",
                        f"socket://127.0.0.1:{emulator.port}")
            start = submit(app, "emu", page)
            wait_until(lambda: emulator.count() >= pages, "the labels", 600)
            seconds = time.perf_counter() - start
            print(f"pelu-emu:  {seconds:.3f} s, {pages / seconds:.1f} pages/s "
                  "(to the last PNG written)")
        finally:
            emulator.stop()
    finally:
        app.stop()
        sink.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build/test"))
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--pages", type=int, default=100)
    options = parser.parse_args()
    build = Path(options.build) / "bin"
    workspace = Workspace("bench")
    try:
        bench_filters(build, workspace, options.runs)
        bench_printer_app(build, workspace, options.pages)
    finally:
        workspace.remove()


if __name__ == "__main__":
    main()
