#!/usr/bin/env python3
"""End-to-end tests of pelu: the tool drives libpelu, which sends over TCP to
pelu-emu (or to a recording listener); the emulator's PNGs are read back with
zbarimg and tesseract.

Run one group: tool_e2e.py GROUP (a TestCase class name). The programs come
from the environment: PELU, PELU_EMU, PELU_EXAMPLES, ZBARIMG, TESSERACT.
"""
import glob
import json
import os
import pty
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import tty
import unittest
import zlib

PELU = os.environ["PELU"]
PELU_EMU = os.environ["PELU_EMU"]
EXAMPLES = os.environ["PELU_EXAMPLES"]
ZBARIMG = os.environ.get("ZBARIMG") or "zbarimg"
TESSERACT = os.environ.get("TESSERACT") or "tesseract"
UMOCKDEV_RUN = os.environ.get("UMOCKDEV_RUN") or "umockdev-run"
PDFINFO = os.environ.get("PDFINFO") or "pdfinfo"
PDFTOPPM = os.environ.get("PDFTOPPM") or "pdftoppm"
FIXTURE_FONTS = os.path.join(os.path.dirname(__file__), "..", "fixtures",
                             "fonts")
WAIT = 30  # seconds: bound of every wait, generous for a loaded machine


def run_pelu(*args, stdout=subprocess.PIPE, cwd=None, timeout=120,
             input=None):
    env = dict(os.environ)
    env.pop("PELU_PRINTER", None)
    return subprocess.run([PELU, *args], stdout=stdout, stderr=subprocess.PIPE,
                          cwd=cwd, env=env, timeout=timeout, input=input)


def png_header_only(width, height):
    """A PNG whose header claims width x height grey pixels, with a token
    IDAT: enough for a reader that must refuse it from the header."""
    def chunk(kind, data):
        body = kind + data
        return (struct.pack(">I", len(data)) + body +
                struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0,
                                       0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def symbols(png):
    """Every code zbarimg finds, as 'TYPE:data' strings."""
    result = subprocess.run([ZBARIMG, "-q", png], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=WAIT)
    return set(result.stdout.decode("utf-8", "replace").splitlines())


def ocr(png, language="eng"):
    # One thread: tesseract's thread pool only slows it on a busy machine.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    result = subprocess.run([TESSERACT, png, "-", "-l", language],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            env=env, timeout=4 * WAIT)
    return result.stdout.decode("utf-8", "replace")


class Emulator:
    """pelu-emu on an ephemeral loopback port with its own output folder."""

    def __init__(self, directory):
        self.out = os.path.join(directory, "emu-out")
        port_file = os.path.join(directory, "emu-port")
        self.process = subprocess.Popen(
            [PELU_EMU, "--listen", "127.0.0.1:0", "--port-file", port_file,
             "--out", self.out],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + WAIT
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("pelu-emu did not come up")
            time.sleep(0.02)
        with open(port_file) as f:
            self.port = int(f.read())
        self.uri = "tcp://127.0.0.1:%d" % self.port

    def labels(self):
        return sorted(glob.glob(os.path.join(self.out, "label-*.png")))

    def wait_labels(self, count):
        deadline = time.monotonic() + WAIT
        while len(self.labels()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        # Both files of the last label are written by now or never.
        time.sleep(0.1)
        return self.labels()

    def report(self, png):
        with open(png[:-4] + ".json") as f:
            return json.load(f)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)


class Recorder:
    """A TCP listener on an ephemeral port that records each connection's
    bytes; it can close a connection after some bytes, and it never replies
    unless asked."""

    def __init__(self, close_after=None):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.uri = "tcp://127.0.0.1:%d" % self.port
        self.close_after = close_after
        self.connections = []
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.listener.settimeout(0.1)
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            record = bytearray()
            with self.lock:
                self.connections.append(record)
            threading.Thread(target=self.record, args=(connection, record),
                             daemon=True).start()

    def record(self, connection, record):
        connection.settimeout(WAIT)
        with connection:
            try:
                while True:
                    chunk = connection.recv(65536)
                    if not chunk:
                        return
                    with self.lock:
                        record.extend(chunk)
                    if self.close_after and len(record) >= self.close_after:
                        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                              b"\x01\0\0\0\0\0\0\0")
                        return
            except OSError:
                return

    def streams(self):
        # A finished pelu has closed its connection; give the thread a moment
        # to read the end.
        time.sleep(0.2)
        with self.lock:
            return [bytes(r) for r in self.connections]

    def stop(self):
        self.stopping = True
        self.thread.join(5)
        self.listener.close()


class Terminal:
    """A pseudo-terminal in raw mode standing for a device node such as
    /dev/usb/lp0: pelu gets the slave's path, the test reads and answers on
    the master."""

    def __init__(self):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)

    def read_all(self, quiet=0.5):
        seen = b""
        while select.select([self.master], [], [], quiet)[0]:
            chunk = os.read(self.master, 65536)
            if not chunk:
                break
            seen += chunk
        return seen

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pelu-tool-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def emulator(self):
        emulator = Emulator(self.dir)
        self.addCleanup(emulator.stop)
        return emulator

    def terminal(self):
        terminal = Terminal()
        self.addCleanup(terminal.close)
        return terminal

    def recorder(self, **options):
        recorder = Recorder(**options)
        self.addCleanup(recorder.stop)
        return recorder

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, content):
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(content)
        return self.path(name)

    def write_label(self, name, label):
        return self.write(name, json.dumps(label))

    def assertPrinted(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode())

    def print_one(self, emulator, *args):
        before = len(emulator.labels())
        self.assertPrinted(run_pelu("print", "--to", emulator.uri, *args))
        labels = emulator.wait_labels(before + 1)
        self.assertEqual(len(labels), before + 1)
        return labels[-1]


class QuickForms(ToolTest):
    def test_text_barcode_and_qr_stacked(self):
        emulator = self.emulator()
        png = self.print_one(emulator, "--text", "Hello 42", "--barcode",
                             "PELU-0001", "--qr", "https://example.com/q")
        self.assertEqual(symbols(png), {"CODE-128:PELU-0001",
                                        "QR-Code:https://example.com/q"})
        self.assertIn("Hello 42", ocr(png))
        kinds = [e["type"] for e in emulator.report(png)["elements"]]
        self.assertEqual(kinds, ["graphic", "barcode", "qr"])

    def test_symbologies_decode(self):
        emulator = self.emulator()
        cases = [  # symbology, data, what zbarimg reports
            ("code128", "Ab-123", {"CODE-128:Ab-123"}),
            ("code39", "CODE39 OK", {"CODE-39:CODE39 OK"}),
            ("code93", "CODE93", {"CODE-93:CODE93"}),
            ("ean13", "400638133393", {"EAN-13:4006381333931"}),
            ("ean8", "9638507", {"EAN-8:96385074"}),
            ("upca", "03600029145", {"UPC-A:036000291452",
                                     "EAN-13:0036000291452"}),
            ("itf", "12345670", {"I2/5:12345670"}),
        ]
        for symbology, data, accepted in cases:
            with self.subTest(symbology):
                png = self.print_one(emulator, "--barcode", data,
                                     "--symbology", symbology)
                found = symbols(png)
                self.assertTrue(found and found <= accepted, found)

    def test_fields_fill_quick_form_values(self):
        emulator = self.emulator()
        png = self.print_one(emulator, "--text", "Order {{N}}", "--qr",
                             "order={{N}}", "--set", "N=77", "--size", "20")
        self.assertIn("Order 77", ocr(png))
        self.assertEqual(symbols(png), {"QR-Code:order=77"})

    def test_font_by_path_or_fontconfig_name(self):
        path = subprocess.run(["fc-match", "-f", "%{file}", "DejaVu Sans:bold"],
                              stdout=subprocess.PIPE, timeout=WAIT,
                              check=True).stdout.decode()
        streams = [run_pelu("print", "--dry-run", "--text", "Fonts",
                            "--font", font).stdout
                   for font in (path, "DejaVu Sans:bold", "DejaVu Sans")]
        self.assertEqual(streams[0], streams[1])
        self.assertNotEqual(streams[1], streams[2])

    def test_copies(self):
        emulator = self.emulator()
        self.assertPrinted(run_pelu("print", "--to", emulator.uri, "--text",
                                    "x", "--copies", "3"))
        self.assertEqual(len(emulator.wait_labels(3)), 3)
        # asset.json asks for 2; the option wins.
        self.assertPrinted(run_pelu("print", "--to", emulator.uri,
                                    os.path.join(EXAMPLES, "asset.json"),
                                    "--copies", "1"))
        self.assertEqual(len(emulator.wait_labels(4)), 4)


# What every example file prints: its field values, the codes zbarimg must
# find and words the OCR must read, per label.
EXAMPLE_CASES = {
    "shipping.json": {
        "set": {"NAME": "Ada Lovelace", "STREET": "12 Analytical Row",
                "CITY": "London NW1", "TRACKING": "PX10000001"},
        "codes": {"CODE-128:PX10000001",
                  "QR-Code:https://track.example/PX10000001"},
        "words": ["SHIP TO", "Ada Lovelace", "London"],
        "labels": 1},
    "product.json": {
        "set": {}, "codes": {"EAN-13:4006381333931"},
        "words": ["Organic Coffee"], "labels": 1},
    "badge.json": {
        "set": {"NAME": "Grace Hopper", "ROLE": "Speaker"}, "codes": set(),
        "words": ["Grace Hopper", "Speaker", "VISITOR"], "labels": 1},
    # zbar reads the GS1-128 and the DataBar; the 2-D codes are read back
    # in the Python tests.
    "codes.json": {
        "set": {},
        "codes": {"CODE-128:01095060001343521727123110LOT42",
                  "DataBar-Exp:01095060001343521727123110LOT42"},
        "words": ["Carton"], "labels": 1},
    "asset.json": {
        "set": {}, "codes": {"QR-Code:ASSET-0042", "CODE-39:ASSET-0042"},
        "words": [], "labels": 2},
    "stock-shapes.json": {
        "set": {"TITLE": "Ring sizes", "CODE": "RING-09"}, "codes": set(),
        "words": ["Ring sizes"], "labels": 1},
    "serial.json": {
        "set": {}, "codes": {"CODE-128:000003"}, "words": [], "labels": 3},
    "textbox.json": {
        "set": {}, "codes": set(),
        "words": ["Handle with care", "it is collected"], "labels": 1},
}


class ExampleLabels(ToolTest):
    def test_every_example_prints(self):
        files = sorted(os.path.basename(p)
                       for p in glob.glob(os.path.join(EXAMPLES, "*.json")))
        self.assertEqual(files, sorted(EXAMPLE_CASES))
        emulator = self.emulator()
        printed = 0
        for name in files:
            case = EXAMPLE_CASES[name]
            with self.subTest(name):
                args = ["print", os.path.join(EXAMPLES, name), "--to",
                        emulator.uri]
                for field, value in case["set"].items():
                    args += ["--set", "%s=%s" % (field, value)]
                self.assertPrinted(run_pelu(*args))
                printed += case["labels"]
                labels = emulator.wait_labels(printed)
                self.assertEqual(len(labels), printed)
                png = labels[-1]
                self.assertEqual(symbols(png), case["codes"])
                text = ocr(png) if case["words"] else ""
                for word in case["words"]:
                    self.assertIn(word, text)

    def test_every_example_previews_as_shipped(self):
        # Fields take the file's sample values; what they show is checked
        # where a code or a clear line of text carries them.
        shown = {"shipping.json": {"CODE-128:PX10000001",
                                   "QR-Code:https://track.example/PX10000001"}}
        for name in sorted(EXAMPLE_CASES):
            with self.subTest(name):
                png = self.path(name + ".png")
                result = run_pelu("preview", os.path.join(EXAMPLES, name),
                                  "-o", png)
                self.assertPrinted(result)
                self.assertEqual(result.stdout, b"")
                if name in shown:
                    self.assertEqual(symbols(png), shown[name])
        self.assertIn("Ada Lovelace", ocr(self.path("badge.json.png")))

    def test_samples_only_where_asked(self):
        badge = os.path.join(EXAMPLES, "badge.json")
        refused = run_pelu("print", badge, "--dry-run")
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"field {{NAME}} has no value", refused.stderr)
        self.assertEqual(refused.stdout, b"")
        with_samples = run_pelu("print", badge, "--dry-run", "--samples")
        self.assertPrinted(with_samples)
        with_set = run_pelu("print", badge, "--dry-run", "--samples",
                            "--set", "NAME=Ada Lovelace", "--set",
                            "ROLE=Speaker")
        self.assertEqual(with_samples.stdout, with_set.stdout)
        png = self.path("grace.png")
        self.assertPrinted(run_pelu("preview", badge, "-o", png, "--set",
                                    "NAME=Grace Hopper"))
        self.assertIn("Grace Hopper", ocr(png))

    def test_shipping_batch_from_its_csv(self):
        emulator = self.emulator()
        result = run_pelu("print", os.path.join(EXAMPLES, "shipping.json"),
                          "--csv", os.path.join(EXAMPLES, "shipping.csv"),
                          "--to", emulator.uri)
        self.assertPrinted(result)
        labels = emulator.wait_labels(3)
        self.assertEqual(len(labels), 3)
        self.assertIn("CODE-128:PX10000002", symbols(labels[1]))
        self.assertIn("Suite 2", ocr(labels[1]))
        self.assertIn("Köln", ocr(labels[2], "deu"))

    def test_preview_matches_the_printed_label(self):
        emulator = self.emulator()
        sets = []
        for field, value in EXAMPLE_CASES["shipping.json"]["set"].items():
            sets += ["--set", "%s=%s" % (field, value)]
        label = os.path.join(EXAMPLES, "shipping.json")
        printed = self.print_one(emulator, label, *sets)
        preview = self.path("preview.png")
        result = run_pelu("preview", label, "-o", preview, "--json", *sets)
        self.assertPrinted(result)
        report = json.loads(result.stdout)
        self.assertEqual(report["elements"],
                         emulator.report(printed)["elements"])
        self.assertEqual(symbols(preview), symbols(printed))


class ImageRoundTrip(ToolTest):
    def make_qr_png(self, data):
        png = self.path("qr-source.png")
        self.assertPrinted(run_pelu("preview", "--qr", data, "--width-mm",
                                    "20", "-o", png))
        return png

    def test_qr_png_printed_as_image_decodes(self):
        source = self.make_qr_png("image round trip")
        emulator = self.emulator()
        for options in ([], ["--image-width", "320"],
                        ["--image-width", "240", "--dither",
                         "floyd-steinberg"]):
            with self.subTest(" ".join(options) or "native size"):
                png = self.print_one(emulator, "--image", source, *options)
                self.assertEqual(symbols(png), {"QR-Code:image round trip"})
                graphic = emulator.report(png)["elements"][0]
                self.assertEqual(graphic["type"], "graphic")

    def graphic_rows(self, stream):
        match = re.search(rb"Q(\d+),(\d+),(\d+),(\d+)\r", stream)
        stride, rows = int(match.group(3)), int(match.group(4))
        return stream[match.end():match.end() + stride * rows]

    def test_preview_to_standard_output(self):
        file = self.path("file.png")
        self.assertPrinted(run_pelu("preview", "--qr", "x", "-o", file))
        piped = run_pelu("preview", "--qr", "x", "-o", "-")
        self.assertPrinted(piped)
        with open(file, "rb") as f:
            self.assertEqual(piped.stdout, f.read())
        self.assertFalse(os.path.exists(self.path("-")))

    def test_invert_complements_every_dot(self):
        source = self.make_qr_png("invert")
        streams = []
        for extra in ([], ["--invert"]):
            result = run_pelu("print", "--dry-run", "--image", source,
                              "--image-width", "160", *extra)
            self.assertPrinted(result)
            streams.append(self.graphic_rows(result.stdout))
        plain, inverted = streams
        self.assertEqual(len(plain), len(inverted))
        self.assertEqual(bytes(b ^ 0xFF for b in plain), inverted)


class CsvBatch(ToolTest):
    LABEL = {"width_mm": 60, "length_mm": 30, "elements": [
        {"type": "barcode", "x": 20, "y": 20, "data": "{{ID}}", "height": 60},
        {"type": "qr", "x": 300, "y": 20, "module": 3, "data": "{{NAME}}"}]}

    def write_csv(self, rows):
        lines = ["ID,NAME"] + ["%s,%s" % row for row in rows]
        return self.write("rows.csv", "\n".join(lines) + "\n")

    def test_hundred_rows_give_hundred_labels_with_their_data(self):
        rows = [("ROW-%03d" % i, "name %d" % i) for i in range(1, 101)]
        csv = self.write_csv(rows)
        label = self.write_label("label.json", self.LABEL)
        emulator = self.emulator()
        result = run_pelu("print", label, "--csv", csv, "--to", emulator.uri)
        self.assertPrinted(result)
        labels = emulator.wait_labels(100)
        self.assertEqual(len(labels), 100)
        for (ident, name), png in zip(rows, labels):
            self.assertEqual(symbols(png), {"CODE-128:" + ident,
                                            "QR-Code:" + name}, png)
        # Not a terminal: no line per label, only the summary.
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^pelu: 100 labels sent to tcp://")

    def test_summary_counts_and_quiet(self):
        label = self.write_label("label.json", self.LABEL)
        for rows, extra, expected in (
                (1, [], r"^pelu: 1 label sent to - in [0-9.]+ s"),
                (2, [], r"^pelu: 2 labels sent to - in [0-9.]+ s"),
                (2, ["--quiet"], r"^$")):
            with self.subTest(rows=rows, extra=extra):
                csv = self.write_csv([("R%d" % i, "n") for i in range(rows)])
                result = run_pelu("print", label, "--csv", csv, "--dry-run",
                                  *extra)
                self.assertPrinted(result)
                self.assertEqual(result.stdout.count(b"^Q"), rows)
                self.assertRegex(result.stderr.decode(), expected)

    def test_spreadsheet_csv_with_byte_order_mark(self):
        csv = self.write("rows.csv", b"\xef\xbb\xbfID,NAME\r\nB1,b\r\n")
        label = self.write_label("label.json", self.LABEL)
        result = run_pelu("print", label, "--csv", csv, "--dry-run")
        self.assertPrinted(result)
        self.assertIn(b",B1\r\n", result.stdout)

    def test_dry_run_writes_every_label_to_standard_output(self):
        csv = self.write_csv([("A1", "a"), ("B2", "b")])
        label = self.write_label("label.json", self.LABEL)
        recorder = self.recorder()
        result = run_pelu("print", label, "--csv", csv, "--dry-run", "--to",
                          recorder.uri)
        self.assertPrinted(result)
        self.assertEqual(result.stdout.count(b"^Q"), 2)
        self.assertTrue(result.stdout.endswith(b"bE\r\n"))
        self.assertIn(b",A1\r\n", result.stdout)
        self.assertEqual(recorder.streams(), [])

    def test_progress_bar_on_a_terminal(self):
        csv = self.write_csv([("R%d" % i, "n") for i in range(5)])
        label = self.write_label("label.json", self.LABEL)
        controller, terminal = pty.openpty()
        try:
            result = subprocess.run(
                [PELU, "print", label, "--csv", csv, "--dry-run"],
                stdout=subprocess.DEVNULL, stderr=terminal, timeout=WAIT)
        finally:
            os.close(terminal)
        seen = b""
        while select.select([controller], [], [], 1)[0]:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal's other side is closed
                break
            if not chunk:
                break
            seen += chunk
        os.close(controller)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"\r[" + b"#" * 30 + b"] 5/5", seen)
        self.assertRegex(seen, rb"pelu: 5 labels sent to - in ")
        self.assertNotIn(b"label 1 of 5", seen)

    def test_bad_row_stops_the_batch_before_any_byte(self):
        rows = [("ROW-%03d" % i, "n") for i in range(1, 60)]
        rows[56] = ("RÖW-57", "n")  # not ASCII: no Code 128
        csv = self.write_csv(rows)
        label = self.write_label("label.json", self.LABEL)
        recorder = self.recorder()
        result = run_pelu("print", label, "--csv", csv, "--to", recorder.uri)
        self.assertEqual(result.returncode, 2)
        self.assertIn("rows.csv row 58: ", result.stderr.decode())
        self.assertIn("/elements/0/data", result.stderr.decode())
        self.assertEqual(recorder.streams(), [])


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    return struct.unpack(">II", header[16:24])


def pdf_pages(pdf):
    """Each page's size in points, by pdfinfo."""
    result = subprocess.run([PDFINFO, "-f", "1", "-l", "100000", pdf],
                            stdout=subprocess.PIPE, check=True, timeout=WAIT)
    return [tuple(float(n) for n in sizes) for sizes in re.findall(
        r"Page +\d+ size: +([\d.]+) x ([\d.]+) pts", result.stdout.decode())]


class PreviewSheets(ToolTest):
    """pelu preview --csv: a PDF page or a PNG per row, read back with
    poppler and zbarimg: CsvBatch's label at each resolution."""

    LABEL = CsvBatch.LABEL
    write_csv = CsvBatch.write_csv
    ROWS = [("A-001", "alpha"), ("B-002", "beta"), ("C-003", "gamma")]
    SIZES = [(60, 30, 203), (50, 25, 300)]

    def label_at(self, width_mm, length_mm, dpi):
        return self.write_label("label.json", dict(
            self.LABEL, width_mm=width_mm, length_mm=length_mm, dpi=dpi))

    def preview(self, label, output, *extra):
        return run_pelu("preview", label, "--csv", self.write_csv(self.ROWS),
                        "-o", self.path(output), *extra)

    def assertRowsRead(self, images):
        self.assertEqual(len(images), len(self.ROWS))
        for (ident, name), png in zip(self.ROWS, images):
            self.assertEqual(symbols(png), {"CODE-128:" + ident,
                                            "QR-Code:" + name}, png)

    def test_pdf_page_per_row_at_the_labels_size(self):
        for width_mm, length_mm, dpi in self.SIZES:
            with self.subTest(dpi=dpi):
                label = self.label_at(width_mm, length_mm, dpi)
                result = self.preview(label, "sheet.pdf")
                self.assertPrinted(result)
                self.assertRegex(result.stderr.decode(),
                                 r"^pelu: 3 labels written to .*sheet\.pdf")
                dots = (round(width_mm * dpi / 25.4),
                        round(length_mm * dpi / 25.4))
                points = tuple(d * 72 / dpi for d in dots)
                pages = pdf_pages(self.path("sheet.pdf"))
                self.assertEqual(len(pages), len(self.ROWS))
                for page in pages:
                    for got, wanted in zip(page, points):
                        self.assertAlmostEqual(got, wanted, places=2)
                prefix = self.path("page-%d" % dpi)
                subprocess.run([PDFTOPPM, "-r", str(dpi), "-png",
                                self.path("sheet.pdf"), prefix], check=True,
                               timeout=WAIT)
                images = sorted(glob.glob(prefix + "-*.png"))
                self.assertRowsRead(images)
                # The PDF states the size in decimals, rounded up or down,
                # and pdftoppm takes in the pixel a fraction reaches into.
                for image in images:
                    for got, wanted in zip(png_size(image), dots):
                        self.assertIn(got, (wanted, wanted + 1), image)

    def test_png_per_row_numbered_from_one(self):
        label = self.label_at(60, 30, 203)
        for pattern, names in (("row-%03d.png", "row-00%d.png"),
                               ("%d%%.png", "%d%%.png")):
            with self.subTest(pattern):
                self.assertPrinted(self.preview(label, pattern, "--quiet"))
                images = [self.path(names % n) for n in (1, 2, 3)]
                self.assertRowsRead(images)
                self.assertEqual(png_size(images[0]), (480, 240))

    def test_refused_row_writes_nothing(self):
        label = self.label_at(60, 30, 203)
        for output in ("sheet.pdf", "row-%d.png"):
            with self.subTest(output):
                rows = self.ROWS + [("RÖW-5", "n")]
                result = run_pelu("preview", label, "--csv",
                                  self.write_csv(rows), "-o",
                                  self.path(output))
                self.assertEqual(result.returncode, 2)
                self.assertIn("rows.csv row 5: ", result.stderr.decode())
                self.assertIn("/elements/0/data", result.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 ["label.json", "rows.csv"])

    def test_outputs_it_cannot_number_are_refused(self):
        label = self.label_at(60, 30, 203)
        for extra, says in (
                (["-o", "one.png"], "with --csv give a PDF"),
                (["-o", "row-%s.png"], "with --csv give a PDF"),
                (["-o", "%d-%d.png"], "with --csv give a PDF"),
                (["-o", "sheet.pdf", "--json"], "--json reports one label")):
            with self.subTest(extra):
                result = run_pelu("preview", label, "--csv",
                                  self.write_csv(self.ROWS), *extra,
                                  cwd=self.dir)
                self.assertEqual(result.returncode, 2)
                self.assertIn(says, result.stderr.decode())
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 ["label.json", "rows.csv"])


class Utf8Text(ToolTest):
    def test_text_read_back_by_ocr(self):
        emulator = self.emulator()
        # The euro sign takes the wide text-out; the other line is Latin-1.
        for text in ("Grüße für 5 €", "Käse aus Köln"):
            with self.subTest(text):
                png = self.print_one(emulator, "--text", text, "--size", "24")
                self.assertIn(text, ocr(png, "deu"))

    def test_turned_text_swaps_the_graphic_sides(self):
        sides = {}
        for degrees in (0, 90, 270):
            label = self.write_label("turned.json", {"elements": [
                {"type": "ttf", "x": 10, "y": 10, "size_pt": 20,
                 "rotation": degrees, "text": "Turned €"}]})
            result = run_pelu("print", label, "--dry-run")
            self.assertPrinted(result)
            header = re.search(rb"Q\d+,\d+,(\d+),(\d+)\r", result.stdout)
            sides[degrees] = (int(header.group(1)), int(header.group(2)))
        (stride, rows), (turned_stride, turned_rows) = sides[0], sides[90]
        self.assertEqual(sides[270], sides[90])
        self.assertEqual((turned_rows + 7) // 8, stride)
        # The turned line is as wide as the line has rows, raised to a
        # multiple of 4.
        turned_width = (rows + 3) // 4 * 4
        self.assertEqual(turned_stride, (turned_width + 7) // 8)

    def test_printer_font_refuses_what_it_cannot_show(self):
        label = self.write_label("label.json", {"elements": [
            {"type": "text", "x": 0, "y": 0, "text": "Preis 5 €"}]})
        result = run_pelu("print", label, "--dry-run")
        self.assertEqual(result.returncode, 2)
        self.assertIn("/elements/0/text: holds a character outside Latin-1",
                      result.stderr.decode())
        self.assertEqual(result.stdout, b"")


class SameBytes(ToolTest):
    def shipping_args(self):
        args = [os.path.join(EXAMPLES, "shipping.json")]
        for field, value in EXAMPLE_CASES["shipping.json"]["set"].items():
            args += ["--set", "%s=%s" % (field, value)]
        return args

    def test_standard_output_and_file_carry_the_tcp_bytes(self):
        for name, args in (("label file", self.shipping_args()),
                           ("quick forms", ["--text", "Grüße €", "--qr", "x",
                                            "--barcode", "123"])):
            with self.subTest(name):
                recorder = self.recorder()
                self.assertPrinted(run_pelu("print", *args, "--to",
                                            recorder.uri))
                (tcp,) = recorder.streams()
                self.assertGreater(len(tcp), 100)
                stdout = run_pelu("print", *args, "--to", "-")
                self.assertPrinted(stdout)
                self.assertEqual(stdout.stdout, tcp)
                dry = run_pelu("print", *args, "--dry-run")
                self.assertEqual(dry.stdout, tcp)
                target = self.path("stream.prn")
                self.assertPrinted(run_pelu("print", *args, "--to",
                                            "file:" + target))
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), tcp)
                self.assertEqual(self.through_device_node(args), tcp)

    def through_device_node(self, args):
        terminal = self.terminal()
        process = subprocess.Popen(
            [PELU, "print", *args, "--to", "file:" + terminal.path],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seen = b""
        # The terminal holds a few kilobytes only: read while pelu writes.
        while process.poll() is None:
            seen += terminal.read_all(quiet=0.05)
        seen += terminal.read_all()
        process.wait(WAIT)
        self.assertEqual(process.returncode, 0, process.stderr.read())
        process.stderr.close()
        return seen

    def test_send_passes_a_command_file_unchanged(self):
        raw = bytes(range(256)) * 40 + b"^L\r\nE\r\n"
        source = self.write("raw.prn", raw)
        recorder = self.recorder()
        self.assertPrinted(run_pelu("send", source, "--to", recorder.uri))
        self.assertEqual(recorder.streams(), [raw])
        result = run_pelu("send", source, "--to", "-")
        self.assertEqual(result.stdout, raw)


def label_with(element):
    return {"elements": [element]}


TEXT = {"type": "text", "x": 10, "y": 10, "text": "ok"}
# Bad label files: the file's content, the message that must name the
# problem (exit status 2, nothing sent).
BAD_LABELS = [
    ("not json", "{\"elements\": [", r"label\.json: not valid JSON"),
    ("no elements", {}, r"label\.json: /elements: is missing"),
    ("element not an object", {"elements": [5]},
     r"label\.json: /elements/0: must be a JSON object"),
    ("unknown type", label_with({"type": "arrow", "x": 1, "y": 1}),
     r'/elements/0/type: "arrow" is not one of'),
    ("missing x", label_with({"type": "text", "y": 1, "text": "a"}),
     r"/elements/0/x: is missing"),
    ("negative y", label_with(dict(TEXT, y=-5)),
     r"/elements/0/y: must be a whole number from 0 to 99999, not -5"),
    ("typo in key", label_with(dict(TEXT, txet="a")),
     r"/elements/0/txet: is not a known key here"),
    ("line break", label_with(dict(TEXT, text="a\nb")),
     r"/elements/0/text: holds a line break"),
    ("rotation", label_with(dict(TEXT, rotation=45)),
     r"/elements/0/rotation: must be 0, 90, 180 or 270"),
    ("printer font", label_with(dict(TEXT, font="9")),
     r"/elements/0/font: must be a printer font 1 to 8"),
    ("ean13 letters", label_with({"type": "barcode", "x": 0, "y": 0,
                                  "symbology": "ean13", "data": "12AB"}),
     r'/elements/0/data: "12AB" does not fit ean13: 12 or 13 digits'),
    ("symbology", label_with({"type": "barcode", "x": 0, "y": 0,
                              "symbology": "pdf417", "data": "1"}),
     r'/elements/0/symbology: "pdf417" is not one of code128'),
    ("qr too big", label_with({"type": "qr", "x": 0, "y": 0, "level": "H",
                               "data": "x" * 1300}),
     r"/elements/0/data: 1300 bytes do not fit one QR code at level H"),
    ("qr two data", label_with({"type": "qr", "x": 0, "y": 0, "data": "a",
                                "data_hex": "41"}),
     r"/elements/0/data: give exactly one of"),
    ("qr bad hex", label_with({"type": "qr", "x": 0, "y": 0,
                               "data_hex": "4G"}),
     r"/elements/0/data_hex: must be pairs of hex digits"),
    ("qr bad base64", label_with({"type": "qr", "x": 0, "y": 0,
                                  "data_base64": "QQ="}),
     r"/elements/0/data_base64: is not valid base64"),
    ("dpi", {"dpi": 600, "elements": []}, r"label\.json: /dpi: must be"),
    ("beyond the edge", {"width_mm": 50, "elements": [dict(TEXT, x=420)]},
     r"/elements/0/x: 420 lies beyond the label.s width of 400 dots"),
    ("width twice", {"width_mm": 50, "width_dots": 400, "elements": []},
     r"/width_dots: give width_mm or width_dots, not both"),
    ("field without value", label_with(dict(TEXT, text="{{WHO}}")),
     r"/elements/0/text: field \{\{WHO\}\} has no value; give --set WHO="),
    ("missing image", label_with({"type": "image", "x": 0, "y": 0,
                                  "file": "nope.png"}),
     r"/elements/0/file: cannot open image '.*nope\.png': No such file"),
    ("not a png", label_with({"type": "image", "x": 0, "y": 0,
                              "file": "label.json"}),
     r"/elements/0/file: image '.*label\.json' is not a PNG"),
    ("missing font", label_with({"type": "ttf", "x": 0, "y": 0, "text": "a",
                                 "font": "nope.ttf"}),
     r"/elements/0/font: font file 'nope\.ttf' does not exist"),
    ("cff font", label_with({"type": "ttf", "x": 0, "y": 0, "text": "a",
                             "font": os.path.abspath(os.path.join(
                                 FIXTURE_FONTS, "cff_3_1.otf"))}),
     r"/elements/0/font: .*has no TrueType outlines"),
]

# Bad command lines: arguments after "print"/the subcommand, the message.
BAD_OPTIONS = [
    (["print", "--colour", "red", "--text", "a"],
     r"pelu: The following argument was not expected: --colour"),
    (["print", "--text", "a", "--to", "ftp://printer"],
     r"pelu: bad printer URI 'ftp://printer': unknown scheme"),
    (["print", "--text", "a", "--to", "tcp://host:99999"],
     r"bad printer URI 'tcp://host:99999': the port must be 1 to 65535"),
    (["print", "--text", "a", "--to", "tcp://[fe::1::2]:9100"],
     r"bad printer URI 'tcp://\[fe::1::2\]:9100': no IPv6 address in the "
     r"brackets"),
    (["print", "--text", "a", "--to", "usb://12:34"],
     r"bad printer URI 'usb://12:34': expected usb or usb://VVVV:PPPP"),
    (["print", "--text", "a", "--set", "NOEQUALS"],
     r'pelu: --set "NOEQUALS": expected NAME=VALUE'),
    (["print"], r"pelu: nothing to print: give a label file or --text"),
    (["print", "LABEL", "--text", "a"],
     r"pelu: give a label file or quick forms, not both"),
    (["print", "--text", "a", "--dpi", "150"], r"pelu: --dpi: 150 not in"),
    (["print", "--barcode", "ABC", "--symbology", "ean8"],
     r'pelu: the command line: /elements/0/data: "ABC" does not fit ean8'),
    (["print", "--text", "a", "--csv", "RAGGED"],
     r"ragged\.csv line 3: the row has 1 fields, the header 2"),
    (["print", "--text", "a", "--csv", "MISSING"],
     r"--csv: File does not exist"),
    (["preview", "--text", "a"], r"--output is required"),
    (["send", "MISSING", "--to", "-"], r"file: File does not exist"),
    ([], r"pelu: A subcommand is required"),
    (["status", "--to", "-"],
     r"pelu: status needs a printer that answers: .*not '-'"),
]


class Refusals(ToolTest):
    def check_refused(self, args, message):
        recorder = self.recorder()
        result = run_pelu(*args, "--to", recorder.uri) if args and args[0] in (
            "print", "send", "status") and "--to" not in args else run_pelu(
                *args)
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 2, stderr)
        self.assertRegex(stderr, message)
        self.assertEqual(len(stderr.strip().splitlines()), 1, stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(recorder.streams(), [])

    def test_bad_label_files(self):
        for name, content, message in BAD_LABELS:
            with self.subTest(name):
                text = content if isinstance(content, str) else json.dumps(
                    content)
                label = self.write("label.json", text)
                self.check_refused(["print", label], message)

    def test_missing_label_file(self):
        self.check_refused(["print", self.path("absent.json")],
                           r"absent\.json: cannot open the label file: No "
                           r"such file")

    def test_bad_options(self):
        ragged = self.write("ragged.csv", "A,B\n1,2\n3\n")
        label = self.write_label("label.json", label_with(TEXT))
        for args, message in BAD_OPTIONS:
            args = [{"RAGGED": ragged, "LABEL": label,
                     "MISSING": self.path("missing")}.get(a, a) for a in args]
            with self.subTest(" ".join(args)):
                self.check_refused(args, message)


def element_label(element, **top):
    return json.dumps(dict(top, elements=[element]))


def ttf(text, **keys):
    return dict({"type": "ttf", "x": 10, "y": 10, "text": text}, **keys)


def barcode(symbology, data):
    return {"type": "barcode", "x": 10, "y": 10, "symbology": symbology,
            "data": data}


def qr(**data):
    return dict({"type": "qr", "x": 10, "y": 10}, **data)


def image(file, **keys):
    return dict({"type": "image", "x": 0, "y": 0, "file": file}, **keys)


def line_at(x):
    return '{"elements":[{"type":"line","x":%s,"y":0,"length":10}]}' % x


def deep(opening, closing, depth, inner="1"):
    return opening * depth + inner + closing * depth


LABEL = "@label.json"
CSV_LABEL = {"label.json": element_label(dict(TEXT, text="{{A}}"))}
# Hostile inputs: the files to make (name: content; None makes a
# directory), the arguments ("@name" stands for that file), the message
# the single line on standard error must hold. Each must end with exit
# status 2, nothing on standard output and no connection to the printer.
HOSTILE = [
    ("x 1e309", {"label.json": line_at("1e309")}, ["print", LABEL],
     r"/elements/0/x: must be a whole number from 0 to 99999, not 1e309$"),
    ("x -1e309", {"label.json": line_at("-1e309")}, ["print", LABEL],
     r"/elements/0/x: must be a whole number from 0 to 99999, not -1e309$"),
    ("x beyond 64 bits", {"label.json": line_at("99999999999999999999999")},
     ["print", LABEL], r"/elements/0/x: must be a whole number from 0 to "
                       r"99999, not 99999999999999999999999$"),
    ("dpi 1e400", {"label.json": '{"dpi": 1e400, "elements": []}'},
     ["print", LABEL], r"/dpi: must be a whole number from 203 to 300, "
                       r"not 1e400$"),
    ("width 1e309", {"label.json": '{"width_mm": 1e309, "elements": []}'},
     ["print", LABEL], r"/width_mm: must lie between 5 and 1000, not 1e309$"),
    ("deep arrays", {"label.json": '{"elements": [%s]}' % deep(
        "[", "]", 100000, "")}, ["print", LABEL],
     r"label\.json: nested more than 64 levels deep$"),
    ("deep description", {"label.json": '{"description": %s, "elements": '
                                        '[]}' % deep('{"a":', "}", 50000)},
     ["print", LABEL], r"label\.json: nested more than 64 levels deep$"),
    ("65 levels", {"label.json": '{"description": %s, "elements": []}' %
                   deep("[", "]", 64)}, ["print", LABEL],
     r"nested more than 64 levels deep$"),
    ("duplicate top key", {"label.json": '{"elements": [], "elements": []}'},
     ["print", LABEL], r'label\.json: /: duplicate key "elements"$'),
    ("duplicate element key",
     {"label.json": '{"elements": [{"type": "text", "x": 1, "x": 2}]}'},
     ["print", LABEL], r'label\.json: /elements/0: duplicate key "x"$'),
    ("not an object", {"label.json": "[1]"}, ["print", LABEL],
     r"label\.json: /: must be a JSON object$"),
    ("unterminated huge string",
     {"label.json": '{"elements": "' + "a" * 100000}, ["print", LABEL],
     r"label\.json: not valid JSON: parse error at line 1"),
    ("long field name", {"label.json": element_label(
        dict(TEXT, text="{{" + "a" * 60000 + "}}"))}, ["print", LABEL],
     r"/elements/0/text: a field name is longer than 64 characters$"),
    ("long unknown key", {"label.json": element_label(
        dict(TEXT, **{"k" * 100000: 1}))}, ["print", LABEL],
     r"/elements/0/k{40}…: is not a known key here$"),
    ("huge barcode data", {"label.json": element_label(
        barcode("code128", "\x01" + "x" * 3000000))}, ["print", LABEL],
     r'/elements/0/data: "\\x01x{39}…" does not fit code128'),
    ("escape sequence", {"label.json": element_label(
        barcode("code39", "\x1b[31mRED\x07"))}, ["print", LABEL],
     r'/elements/0/data: "\\x1b\[31mRED\\x07" does not fit code39'),
    ("ean13 check digit", {"label.json": element_label(
        barcode("ean13", "4006381333932"))}, ["print", LABEL],
     r'/elements/0/data: "4006381333932": wrong check digit for ean13, the '
     r'last digit should be 1$'),
    ("ean8 check digit", {"label.json": element_label(
        barcode("ean8", "12345678"))}, ["print", LABEL],
     r'"12345678": wrong check digit for ean8, the last digit should be 0$'),
    ("upca check digit", {"label.json": element_label(
        barcode("upca", "036000291453"))}, ["print", LABEL],
     r'"036000291453": wrong check digit for upca, the last digit should be '
     r'2$'),
    ("quick ean13 check digit", {}, ["print", "--barcode", "4006381333932",
                                     "--symbology", "ean13"],
     r"wrong check digit for ean13, the last digit should be 1$"),
    ("NUL in printer text", {"label.json": element_label(
        dict(TEXT, text="a\0b"))}, ["print", LABEL],
     r"/elements/0/text: holds a NUL character$"),
    ("NUL in TrueType text", {"label.json": element_label(ttf("a\0b"))},
     ["print", LABEL], r"/elements/0/text: holds a NUL character$"),
    ("empty TrueType text", {"label.json": element_label(ttf(""))},
     ["print", LABEL], r"/elements/0/text: is empty$"),
    ("257 characters", {"label.json": element_label(ttf("€" * 257))},
     ["print", LABEL], r"/elements/0/text: holds more than 256 characters$"),
    ("missing glyph", {"label.json": element_label(
        ttf("a\u4e00b", font="DejaVu Sans"))}, ["print", LABEL],
     r'/elements/0/text: font "DejaVu Sans" has no glyph for U\+4E00$'),
    ("unknown family", {"label.json": element_label(
        ttf("a", font="Nonexistent Sans"))}, ["print", LABEL],
     r'/elements/0/font: no installed font has the family "Nonexistent '
     r'Sans"$'),
    ("quick unknown family", {}, ["print", "--text", "a", "--font",
                                  "Nonexistent Sans"],
     r'no installed font has the family "Nonexistent Sans"$'),
    ("base64 padding only", {"label.json": element_label(
        qr(data_base64="===="))}, ["print", LABEL],
     r"/elements/0/data_base64: is not valid base64$"),
    ("base64 after padding", {"label.json": element_label(
        qr(data_base64="QQ==QQ=="))}, ["print", LABEL],
     r"/elements/0/data_base64: is not valid base64$"),
    ("base64 stray character", {"label.json": element_label(
        qr(data_base64="QU JD"))}, ["print", LABEL],
     r"/elements/0/data_base64: is not valid base64$"),
    ("hex odd", {"label.json": element_label(qr(data_hex="414"))},
     ["print", LABEL], r"/elements/0/data_hex: must be pairs of hex digits$"),
    ("hex separators", {"label.json": element_label(qr(data_hex="41:42"))},
     ["print", LABEL], r"/elements/0/data_hex: must be pairs of hex digits$"),
    ("image pixels", {"huge.png": png_header_only(20000, 20000),
                      "label.json": element_label(image("huge.png"))},
     ["print", LABEL], r"/elements/0/file: image '.*huge\.png' has 20000 x "
                       r"20000 pixels, more than 50000000$"),
    ("image wider than the label",
     {"wide.png": png_header_only(2000, 100),
      "label.json": element_label(image("wide.png"))}, ["print", LABEL],
     r"/elements/0/file: image 'wide\.png' is 2000 dots wide, beyond the "
     r"label's width of 831 dots$"),
    ("image scaled beyond the label",
     {"small.png": png_header_only(100, 100),
      "label.json": element_label(image("small.png", width=700),
                                  length_mm=30)}, ["print", LABEL],
     r"image 'small\.png' is 700 dots high, beyond the label's length of "
     r"240 dots$"),
    ("quick image wider than long", {"tall.png": png_header_only(10, 9000)},
     ["print", "--image", "@tall.png"],
     r"the command line: the stack is 9032 dots long, beyond the longest "
     r"label of 7992 dots$"),
    ("image file size", {"big.png": lambda f: f.truncate(65 * 2 ** 20),
                         "label.json": element_label(image("big.png"))},
     ["print", LABEL], r"image '.*big\.png' is larger than 64 MiB$"),
    ("samples not an object", {"label.json": '{"samples": ["A"], '
                                             '"elements": []}'},
     ["preview", LABEL, "-o", "@out.png"],
     r"label\.json: /samples: must be an object of field names and texts$"),
    ("sample not a text", {"label.json": '{"samples": {"A": 1}, '
                                         '"elements": []}'},
     ["preview", LABEL, "-o", "@out.png"],
     r"label\.json: /samples/A: must be a text$"),
    ("label file size", {"label.json": "{" + " " * (5 * 2 ** 20) + "}"},
     ["print", LABEL], r"label\.json: the label file is larger than 4 MiB$"),
    ("label directory", {"folder": None}, ["print", "@folder"],
     r"folder: cannot read the label file: it is a directory$"),
    ("label /dev/zero", {}, ["print", "/dev/zero"],
     r"/dev/zero: the label file is larger than 4 MiB$"),
    ("CSV /dev/zero", CSV_LABEL, ["print", LABEL, "--csv", "/dev/zero"],
     r"/dev/zero: the CSV file is larger than 256 MiB$"),
    ("CSV empty", dict(CSV_LABEL, **{"rows.csv": "\ufeff"}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 1: no header row naming the fields$"),
    ("CSV header only", dict(CSV_LABEL, **{"rows.csv": "A\n\n"}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 2: no rows below the header$"),
    ("CSV duplicate column", dict(CSV_LABEL, **{"rows.csv": "A,B,A\n1,2,3\n"}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r'rows\.csv line 1: duplicate column "A"$'),
    ("CSV stray quote", dict(CSV_LABEL, **{"rows.csv": "A\nok\n\nsay \"hi\"\n"}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 4: a quote inside a field without quotes"),
    ("CSV open quote", dict(CSV_LABEL, **{"rows.csv": 'A\n"never\nclosed\n'}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 2: a quoted field is not closed$"),
    ("CSV text after quote", dict(CSV_LABEL, **{
        "rows.csv": 'A\n"two\nlines"x\n'}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 3: text after the closing quote of a field$"),
    ("CSV long row", dict(CSV_LABEL, **{"rows.csv": "A\n" + "x" * 70000}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 2: the row is longer than 64 KiB$"),
    ("CSV rows", dict(CSV_LABEL, **{"rows.csv": "A\n" + "1\n" * 1000001}),
     ["print", LABEL, "--csv", "@rows.csv"],
     r"rows\.csv line 1000002: more than 1000000 rows below the header$"),
    ("invert without image", {}, ["print", "--text", "a", "--invert"],
     r"--invert requires --image"),
    ("image width without image", {}, ["print", "--text", "a",
                                       "--image-width", "20"],
     r"--image-width requires --image"),
    ("text too large to draw", {}, ["print", "--text", "W" * 256, "--size",
                                    "500"],
     r"cannot build label 1 of 1: glyph too large to draw"),
    ("preview of text too large to draw", {},
     ["preview", "--text", "W" * 256, "--size", "500", "-o", "@out.png"],
     r"cannot build the label's command stream: glyph too large to draw"),
    ("two uses of standard output", {"label.json": element_label(TEXT)},
     ["preview", LABEL, "--json", "-o", "-"],
     r"--json and -o - would both write to standard output"),
]

# Inputs at the bounds, accepted: the files, then the print arguments.
ACCEPTED = [
    ("byte order mark", {"label.json": "\ufeff" + element_label(TEXT)},
     [LABEL]),
    ("70 euro signs", {"label.json": element_label(ttf("€" * 70))}, [LABEL]),
    ("256 characters", {"label.json": element_label(ttf("ab" * 128))},
     [LABEL]),
    ("64 levels", {"label.json": '{"description": %s, "elements": []}' %
                   deep("[", "]", 63)}, [LABEL]),
    ("ean13 with its check digit", {"label.json": element_label(
        barcode("ean13", "4006381333931"))}, [LABEL]),
    ("ean8 with its check digit", {"label.json": element_label(
        barcode("ean8", "12345670"))}, [LABEL]),
    ("upca with its check digit", {"label.json": element_label(
        barcode("upca", "036000291452"))}, [LABEL]),
    ("base64", {"label.json": element_label(qr(data_base64="QUJD"))},
     [LABEL]),
    ("CSV with a byte order mark", dict(CSV_LABEL, **{
        "rows.csv": "\ufeffA\r\n\"x, \"\"y\"\"\"\r\n"}),
     [LABEL, "--csv", "@rows.csv"]),
    ("field name of 64", {"label.json": element_label(
        dict(TEXT, text="{{" + "N" * 64 + "}}"))},
     [LABEL, "--set", "N" * 64 + "=v"]),
]


class HostileInputs(ToolTest):
    def make_files(self, files):
        for name, content in files.items():
            if content is None:
                os.mkdir(self.path(name))
            elif callable(content):
                with open(self.path(name), "wb") as f:
                    content(f)
            else:
                self.write(name, content.encode() if isinstance(
                    content, str) else content)

    def arguments(self, args):
        return [self.path(a[1:]) if a.startswith("@") else a for a in args]

    def test_hostile_inputs_end_in_one_line(self):
        for name, files, args, message in HOSTILE:
            with self.subTest(name):
                self.make_files(files)
                recorder = self.recorder()
                args = self.arguments(args)
                if args[0] == "print":
                    args += ["--to", recorder.uri]
                result = run_pelu(*args)
                stderr = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 2, stderr[:500])
                self.assertEqual(stderr.count("\n"), 1, stderr[:500])
                self.assertRegex(stderr.rstrip("\n"), r"^pelu: .*" + message)
                self.assertLess(len(result.stderr), 400)
                self.assertNotRegex(result.stderr, rb"[\x00-\x09\x0b-\x1f]")
                self.assertEqual(result.stdout, b"")
                self.assertEqual(recorder.streams(), [])
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)

    def test_inputs_at_the_bounds_print(self):
        for name, files, args in ACCEPTED:
            with self.subTest(name):
                self.make_files(files)
                result = run_pelu("print", *self.arguments(args), "--dry-run")
                self.assertPrinted(result)
                self.assertTrue(result.stdout.endswith(b"E\r\n"))

    def test_label_from_standard_input(self):
        label = element_label(dict(TEXT, text="from a pipe"))
        result = run_pelu("print", "-", "--dry-run", input=label.encode())
        self.assertPrinted(result)
        self.assertIn(b",from a pipe\r\n", result.stdout)
        refused = run_pelu("print", "-", "--dry-run", input=b"{")
        self.assertEqual(refused.returncode, 2)
        self.assertIn(b"pelu: standard input: not valid JSON",
                      refused.stderr)


class PrinterFailures(ToolTest):
    def assertFailed(self, result, message):
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 1, stderr)
        self.assertRegex(stderr, message)

    def test_unreachable_printers(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))  # bound, not listening: refused
        self.addCleanup(closed.close)
        port = closed.getsockname()[1]
        cases = [
            ("tcp://127.0.0.1:%d" % port,
             r"pelu: cannot connect to 127.0.0.1:%d: Connection refused "
             r"\(tcp://" % port),
            ("tcp://bad..name", r"pelu: cannot connect to bad\.\.name:9100"),
            ("usb", r"pelu: cannot open the USB printer: no USB printer "
                    r"1209:0001 found \(usb\)"),
            ("usb://1209:00ff", r"pelu: cannot open the USB printer: no USB "
                                r"printer 1209:00ff found \(usb://1209:00ff\)"),
            ("file:" + self.path("no/such/dir/out.prn"),
             r"pelu: cannot open '.*no/such/dir/out\.prn': No such file"),
        ]
        for uri, message in cases:
            with self.subTest(uri):
                self.assertFailed(run_pelu("print", "--text", "a", "--to",
                                           uri), message)

    def test_usb_without_a_device_says_only_why(self):
        for extra, lines in (([], 1), (["--verbose"], None)):
            with self.subTest(extra):
                result = run_pelu("print", "--text", "a", "--to", "usb",
                                  *extra)
                stderr = result.stderr.decode()
                self.assertEqual(result.returncode, 1, stderr)
                self.assertEqual(result.stdout, b"")
                self.assertRegex(stderr.splitlines()[-1],
                                 r"^pelu: cannot open the USB printer: ")
                if lines:
                    self.assertEqual(len(stderr.splitlines()), lines, stderr)

    def test_bracketed_ipv6_address(self):
        try:
            listener = socket.socket(socket.AF_INET6)
            listener.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        self.addCleanup(listener.close)
        port = listener.getsockname()[1]
        refused = run_pelu("print", "--text", "a", "--to",
                           "tcp://[::1]:%d" % port)
        self.assertFailed(refused, r"^pelu: cannot connect to \[::1\]:%d: "
                                   r"Connection refused" % port)
        listener.listen(1)
        received = []

        def serve():
            connection, _ = listener.accept()
            with connection:
                while chunk := connection.recv(65536):
                    received.append(chunk)
        server = threading.Thread(target=serve, daemon=True)
        server.start()
        self.assertPrinted(run_pelu("print", "--text", "over IPv6", "--to",
                                    "tcp://[::1]:%d/" % port))
        server.join(WAIT)
        dry = run_pelu("print", "--text", "over IPv6", "--dry-run")
        self.assertEqual(b"".join(received), dry.stdout)

    def test_printer_that_stops_reading(self):
        # A paused printer: it takes the connection, then reads nothing.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        accepted = []
        threading.Thread(target=lambda: accepted.append(listener.accept()[0]),
                         daemon=True).start()
        self.addCleanup(lambda: [c.close() for c in accepted])
        uri = "tcp://127.0.0.1:%d" % listener.getsockname()[1]
        # Far beyond what the socket buffers of both ends hold.
        commands = self.write("big.prn", b"~S\r\n" * (4 << 20))
        for args, message in (
                (["--timeout", "0.5", "send", commands],
                 r"took no data for 500 ms"),
                (["print", "--text", "x" * 200, "--size", "200", "--copies",
                  "3", "--timeout", "1"], r"took no data for 1000 ms")):
            with self.subTest(args[0]):
                result = run_pelu(*args, "--to", uri, timeout=WAIT)
                self.assertFailed(result, message)
                self.assertEqual(result.stdout, b"")

    def test_printer_closing_mid_batch(self):
        rows = "\n".join(["ID"] + ["R%d" % i for i in range(400)]) + "\n"
        csv = self.write("rows.csv", rows)
        recorder = self.recorder(close_after=20000)
        result = run_pelu("print", "--text", "{{ID}} " + "x" * 40, "--size",
                          "40", "--csv", csv, "--to", recorder.uri)
        self.assertFailed(result, r"pelu: cannot send label \d+ of 400")

    def test_label_the_library_refuses_is_not_sent_in_part(self):
        rows = "T\nfirst\nsecond\n%s\nfourth\n" % ("W" * 256)
        csv = self.write("rows.csv", rows)
        recorder = self.recorder()
        result = run_pelu("print", "--text", "{{T}}", "--size", "500",
                          "--width-mm", "1000", "--csv", csv, "--to",
                          recorder.uri)
        self.assertFailed(result, r"^pelu: cannot build label 3 of 4: glyph "
                                  r"too large to draw.*; the labels before it "
                                  r"were sent\n$")
        (stream,) = recorder.streams()
        self.assertEqual(stream.count(b"^Q"), 2)
        self.assertTrue(stream.endswith(b"E\r\n"))

    def test_standard_output_without_reader(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            result = run_pelu("print", "--text", "a", "--to", "-",
                              stdout=writer)
        finally:
            os.close(writer)
        self.assertFailed(result, r"pelu: cannot send label 1 of 1")


class Responder:
    """A printer on loopback that answers the status query with `reply`,
    then closes, or resets the connection when `reset`."""

    def __init__(self, reply=b"", reset=False):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.uri = "tcp://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.reply, self.reset = reply, reset
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.listener.settimeout(WAIT)
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        with connection:
            connection.settimeout(WAIT)
            query = b""
            while not query.endswith(b"\r\n"):
                chunk = connection.recv(64)
                if not chunk:
                    return
                query += chunk
            if self.reset:
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                      struct.pack("ii", 1, 0))
                return
            connection.sendall(self.reply)
            time.sleep(0.2)

    def stop(self):
        self.listener.close()
        self.thread.join(5)


class StatusAndSend(ToolTest):
    def responder(self, **options):
        responder = Responder(**options)
        self.addCleanup(responder.stop)
        return responder

    def test_status_reply_shown_escaped_with_readiness(self):
        cases = [  # reply, standard output, exit status
            (b"READY,1,0,0\r\n", b"READY,1,0,0\n", 0),
            (b"PAUSED,0,0,0\r\n", b"PAUSED,0,0,0\n", 3),
            (b"\x1b[2J\x07READY\r\n", b"\\x1b[2J\\x07READY\n", 3),
            (b"READY\0after NUL\rmore\r\n",
             b"READY\\x00after NUL\\rmore\n", 0),
        ]
        for reply, shown, status in cases:
            with self.subTest(reply):
                responder = self.responder(reply=reply)
                result = run_pelu("status", "--to", responder.uri)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, shown)
                self.assertEqual(result.stderr, b"")

    def test_status_from_a_peer_that_resets(self):
        responder = self.responder(reset=True)
        result = run_pelu("status", "--to", responder.uri)
        stderr = result.stderr.decode()
        self.assertEqual(result.returncode, 1, stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(len(stderr.splitlines()), 1, stderr)
        self.assertRegex(stderr, r"^pelu: cannot read the status reply: .*"
                                 r"reset")
        self.assertNotIn("no status reply came", stderr)

    def test_status_reply_of_the_emulator(self):
        emulator = self.emulator()
        self.print_one(emulator, "--text", "a")
        result = run_pelu("status", "--to", emulator.uri)
        self.assertPrinted(result)
        self.assertEqual(result.stdout, b"READY,1,0,0\n")

    def test_status_without_reply(self):
        recorder = self.recorder()
        result = run_pelu("status", "--to", recorder.uri)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr.decode(), r"pelu: no status reply came within 3 s")
        self.assertEqual(recorder.streams(), [b"~S\r\n"])

    def test_status_over_a_device_node(self):
        terminal = self.terminal()
        process = subprocess.Popen([PELU, "status", "--to",
                                    "file:" + terminal.path],
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        query = b""
        deadline = time.monotonic() + WAIT
        while not query.endswith(b"\r\n") and time.monotonic() < deadline:
            query += terminal.read_all(quiet=0.05)
        os.write(terminal.master, b"READY,7,0,0\r\n")
        stdout, stderr = process.communicate(timeout=WAIT)
        self.assertEqual(query, b"~S\r\n")
        self.assertEqual(process.returncode, 0, stderr)
        self.assertEqual(stdout, b"READY,7,0,0\n")

    def test_sent_file_is_rendered(self):
        emulator = self.emulator()
        stream = run_pelu("print", "--dry-run", "--qr", "sent as it is")
        source = self.write("label.prn", stream.stdout)
        self.assertPrinted(run_pelu("send", source, "--to", emulator.uri))
        labels = emulator.wait_labels(1)
        self.assertEqual(symbols(labels[0]), {"QR-Code:sent as it is"})


# One letter per script, other than those the engine samples: a font that
# claims a script must hold it.
SCRIPT_LETTERS = {
    "latin": "q", "greek": "\u03bb", "cyrillic": "\u0436",
    "armenian": "\u0562", "hebrew": "\u05d2", "arabic": "\u0645",
    "devanagari": "\u0928", "bengali": "\u09a8", "tamil": "\u0ba8",
    "thai": "\u0e19", "georgian": "\u10d2", "ethiopic": "\u1290",
    "hiragana": "\u306e", "katakana": "\u30ce", "han": "\u4eba",
    "hangul": "\ub9d0",
}


class Fonts(ToolTest):
    """pelu fonts over a fontconfig of the test's own: the fixture fonts,
    the system's DejaVu Sans and a Type 1 font, which is never listed."""

    def setUp(self):
        super().setUp()
        fonts = os.path.join(self.dir, "fonts")
        os.mkdir(fonts)
        self.files = {}
        for name in ("cmap_3_1.ttf", "cff_3_1.otf"):
            shutil.copy(os.path.join(FIXTURE_FONTS, name), fonts)
            self.files[name] = os.path.join(fonts, name)
        # Ghostscript's fonts bring the Type 1 ones.
        for command, name in (
                (["fc-match", "-f", "%{file}", "DejaVu Sans:style=Book"],
                 "dejavu.ttf"),
                (["fc-list", "-f", "%{file}\n", ":fontformat=Type 1"],
                 "type1.pfb")):
            found = subprocess.run(command, stdout=subprocess.PIPE,
                                   check=True).stdout.decode().split("\n")[0]
            shutil.copy(found, os.path.join(fonts, name))
            self.files[name] = os.path.join(fonts, name)
        config = self.write("fonts.conf", f"""<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>{fonts}</dir><cachedir>{self.dir}/cache</cachedir>
</fontconfig>""")
        self.env = dict(os.environ, FONTCONFIG_FILE=config)

    def fonts(self, *args):
        result = subprocess.run([PELU, "fonts", *args], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=WAIT)
        return result

    def listed(self, *args):
        result = self.fonts("--json", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        return {os.path.basename(font["file"]): font
                for font in json.loads(result.stdout)}

    def test_outline_fonts_with_their_scripts(self):
        fonts = self.listed()
        self.assertEqual(set(fonts), {"cmap_3_1.ttf", "cff_3_1.otf",
                                      "dejavu.ttf"})
        self.assertEqual(fonts["cmap_3_1.ttf"],
                         {"family": "Pelu Fixture", "style": "Regular",
                          "file": self.files["cmap_3_1.ttf"],
                          "scripts": ["latin"]})
        self.assertEqual(fonts["cff_3_1.otf"]["family"], "Pelu Fixture CFF")
        dejavu = fonts["dejavu.ttf"]
        self.assertEqual((dejavu["family"], dejavu["style"]),
                         ("DejaVu Sans", "Book"))
        self.assertLessEqual({"latin", "greek", "cyrillic", "hebrew",
                              "arabic"}, set(dejavu["scripts"]))
        self.assertTrue({"han", "hangul", "thai"}.isdisjoint(
            dejavu["scripts"]))

    def test_filters(self):
        cases = [(["--script", "arabic"], {"dejavu.ttf"}),
                 (["--script", "han"], set()),
                 (["--family", "fixture"], {"cmap_3_1.ttf", "cff_3_1.otf"}),
                 (["--family", "FIXTURE CFF"], {"cff_3_1.otf"}),
                 (["--family", "sans", "--script", "latin"], {"dejavu.ttf"})]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(set(self.listed(*args)), expected)

    def test_lines_are_family_style_file_scripts(self):
        result = self.fonts("--family", "Pelu Fixture CFF")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         "Pelu Fixture CFF\tRegular\t" +
                         self.files["cff_3_1.otf"] + "\tlatin\n")

    def test_no_fonts_is_an_empty_list(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        self.env["FONTCONFIG_FILE"] = self.write(
            "empty.conf", f"""<?xml version="1.0"?>
<fontconfig><dir>{empty}</dir><cachedir>{self.dir}/cache</cachedir>
</fontconfig>""")
        self.assertEqual(self.listed(), {})
        result = self.fonts()
        self.assertEqual((result.returncode, result.stdout), (0, b""))

    def test_unknown_script_names_the_known_ones(self):
        result = self.fonts("--script", "klingon")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b'"klingon"', result.stderr)
        self.assertIn(b"latin, greek", result.stderr)
        self.assertEqual(result.stdout, b"")

    def test_claimed_scripts_hold_other_letters_of_them(self):
        from fontTools.ttLib import TTFont
        result = subprocess.run([PELU, "fonts", "--json"],
                                stdout=subprocess.PIPE, timeout=WAIT)
        system = json.loads(result.stdout)
        self.assertTrue(system)
        for font in system:
            with TTFont(font["file"], fontNumber=0, lazy=True) as opened:
                cmap = opened.getBestCmap() or {}
            for script in font["scripts"]:
                with self.subTest(file=font["file"], script=script):
                    self.assertIn(ord(SCRIPT_LETTERS[script]), cmap)


def usb_device(sysname, bus, address, vendor, product, interface_class):
    """A umockdev description of a USB device: its sysfs entry, with the
    descriptors libusb reads (one interface of `interface_class` with a bulk
    IN and OUT endpoint), and its device node."""
    descriptors = bytes([
        18, 1, 0x00, 0x02, 0, 0, 0, 64, vendor & 0xff, vendor >> 8,
        product & 0xff, product >> 8, 0x00, 0x01, 0, 0, 0, 1,
        9, 2, 32, 0, 1, 1, 0, 0x80, 50,
        9, 4, 0, 0, 2, interface_class, 1, 2, 0,
        7, 5, 0x81, 2, 0, 2, 0, 7, 5, 0x02, 2, 0, 2, 0])
    node = f"bus/usb/{bus:03d}/{address:03d}"
    return (f"P: /devices/pci0000:00/usb{bus}/{sysname}\nN: {node}\n"
            f"E: DEVNAME=/dev/{node}\nE: DEVTYPE=usb_device\n"
            f"E: SUBSYSTEM=usb\nA: busnum={bus}\nA: devnum={address}\n"
            f"A: speed=480\nA: bConfigurationValue=1\n"
            f"H: descriptors={descriptors.hex()}\n\n")


PRINTER = usb_device("1-1", 1, 2, 0x1209, 0x0001, 7)
KEYBOARD = usb_device("1-2", 1, 3, 0x046d, 0xc52b, 3)
OTHER_PRINTER = usb_device("2-1", 2, 5, 0x0a5f, 0x00d3, 7)


class Devices(ToolTest):
    """pelu devices on a USB bus that umockdev emulates for the real
    libusb; the device nodes answer no requests, so no strings are read."""

    def devices(self, bus, *args):
        # No description at all is an empty bus.
        described = ["-d", self.write("bus.umockdev", bus)] if bus else []
        return subprocess.run(
            [UMOCKDEV_RUN, *described, "--", PELU, "devices", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)

    def test_printers_on_the_bus(self):
        cases = [
            ("none", "", []),
            ("one", PRINTER, [("usb://1209:0001", 1, 2)]),
            ("two", OTHER_PRINTER + PRINTER,
             [("usb://1209:0001", 1, 2), ("usb://0a5f:00d3", 2, 5)]),
            ("keyboard ignored", KEYBOARD + PRINTER,
             [("usb://1209:0001", 1, 2)]),
        ]
        for name, bus, expected in cases:
            with self.subTest(name):
                result = self.devices(bus, "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                listed = json.loads(result.stdout)
                self.assertEqual([(d["uri"], d["bus"], d["address"])
                                  for d in listed], expected)
                for device in listed:
                    self.assertTrue(device["printer_class"])
                    self.assertEqual(device["uri"], "usb://%s:%s" % (
                        device["vendor_id"], device["product_id"]))
                    self.assertEqual((device["manufacturer"],
                                      device["product"], device["serial"]),
                                     ("", "", ""))

    def test_lines_and_an_empty_bus(self):
        result = self.devices(OTHER_PRINTER + KEYBOARD + PRINTER)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         "usb://1209:0001\tbus 1 address 2\t-\t-\t-\n"
                         "usb://0a5f:00d3\tbus 2 address 5\t-\t-\t-\n")
        empty = self.devices("")
        self.assertEqual((empty.returncode, empty.stdout), (0, b""))
        self.assertIn(b"no USB printer found", empty.stderr)
class ChangingValues(ToolTest):
    """Counters and dates: read back from the emulator's PNGs, continued
    with --start, fixed with --date, and refused with the key at fault."""

    def serial_label(self, copies=3, counter=None, data="{{SERIAL}}"):
        return self.write_label("serial.json", {
            "width_mm": 60, "length_mm": 25, "copies": copies,
            "counters": {"SERIAL": counter or {"start": 41, "width": 6}},
            "elements": [{"type": "barcode", "x": 20, "y": 20,
                          "data": data, "height": 80}]})

    def printed_codes(self, emulator, count):
        labels = emulator.wait_labels(count)
        self.assertEqual(len(labels), count)
        return [sorted(symbols(png)) for png in labels]

    def test_each_copy_a_value_and_the_next_run_goes_on(self):
        label = self.serial_label()
        emulator = self.emulator()
        first = run_pelu("print", label, "--to", emulator.uri)
        self.assertPrinted(first)
        self.assertEqual(first.stderr, b"pelu: SERIAL ended at 000043; "
                         b"continue with --start 44\n")
        second = run_pelu("print", label, "--to", emulator.uri,
                          "--start", "44", "--copies", "2")
        self.assertPrinted(second)
        self.assertEqual(second.stderr, b"pelu: SERIAL ended at 000045; "
                         b"continue with --start 46\n")
        self.assertEqual(self.printed_codes(emulator, 5),
                         [["CODE-128:%06d" % n] for n in range(41, 46)])

    def test_rows_go_on_from_the_row_before(self):
        label = self.serial_label(copies=2, counter={"start": 7, "step": -2},
                                  data="{{LOT}}-{{SERIAL}}")
        csv = self.write("lots.csv", "LOT\nA\nB\n")
        emulator = self.emulator()
        result = run_pelu("print", label, "--csv", csv, "--quiet", "--to",
                          emulator.uri)
        self.assertPrinted(result)
        # --quiet drops the summary, never where the counter stopped.
        self.assertEqual(result.stderr, b"pelu: SERIAL ended at 1; "
                         b"no value follows it\n")
        self.assertEqual(self.printed_codes(emulator, 4),
                         [["CODE-128:A-7"], ["CODE-128:A-5"], ["CODE-128:B-3"],
                          ["CODE-128:B-1"]])

    def test_several_counters_are_named(self):
        label = self.write_label("two.json", {
            "counters": {"A": {}, "B": {"start": 10, "step": 10}},
            "elements": [{"type": "text", "x": 1, "y": 1,
                          "text": "{{A}} {{B}}"}]})
        result = run_pelu("print", label, "--dry-run", "--start", "B=50")
        self.assertPrinted(result)
        self.assertIn(b",1 50\r\n", result.stdout)
        self.assertEqual(result.stderr.decode().splitlines(), [
            "pelu: A ended at 1; continue with --start A=2",
            "pelu: B ended at 50; continue with --start B=60"])

    def dated_label(self, per="batch"):
        return self.write_label("dated.json", {
            "copies": 2,
            "dates": {
                "MADE": {"format": "%d.%m.%Y %H:%M", "zone": "Europe/Berlin",
                         "per": per},
                "BEST": {"format": "%F", "zone": "Europe/Berlin",
                         "offset": "+1mo"}},
            "elements": [{"type": "text", "x": 1, "y": 1,
                          "text": "{{MADE}} / {{BEST}}"}]})

    def test_dates_as_of_a_moment_print_as_written_out(self):
        written_out = self.write_label("plain.json", {
            "copies": 2, "elements": [{"type": "text", "x": 1, "y": 1,
                                       "text": "31.01.2027 10:00 / "
                                               "2027-02-28"}]})
        expected = run_pelu("print", written_out, "--dry-run").stdout
        for per in ("batch", "label"):
            for when in ("2027-01-31T10:00", "2027-01-31T09:00Z",
                         "2027-01-31T11:00+02:00"):
                with self.subTest(per=per, when=when):
                    result = run_pelu("print", self.dated_label(per),
                                      "--dry-run", "--date", when)
                    self.assertPrinted(result)
                    self.assertEqual(result.stdout, expected)
                    self.assertEqual(result.stderr, b"")

    def test_preview_shows_the_first_labels_values(self):
        label = self.serial_label(data="{{SERIAL}}")
        png = self.path("first.png")
        result = run_pelu("preview", label, "-o", png, "--json", "--start",
                          "7")
        self.assertPrinted(result)
        self.assertEqual(json.loads(result.stdout)["elements"][0]["data"],
                         "000007")
        self.assertEqual(symbols(png), {"CODE-128:000007"})
        dated = run_pelu("preview", self.dated_label(), "-o", png, "--json",
                         "--date", "2027-03-28T02:30")
        self.assertPrinted(dated)
        self.assertEqual(json.loads(dated.stdout)["elements"][0]["text"],
                         "28.03.2027 03:00 / 2027-04-28")

    def test_refusals_send_nothing(self):
        serial = self.serial_label()
        plain = self.write_label("plain.json", {"elements": [
            {"type": "text", "x": 1, "y": 1, "text": "x"}]})
        for args, message in (
                ([serial, "--start", "999999"],
                 "serial.json: /counters/SERIAL/width: SERIAL reaches 1000000 "
                 "at label 2, more digits than its width of 6; give a larger "
                 "width or a lower start"),
                ([serial, "--start", "x"],
                 '--start "x": expected a whole number N or NAME=N'),
                ([serial, "--start", "OTHER=3"],
                 'no counter "OTHER"; name one of SERIAL'),
                ([serial, "--set", "SERIAL=1"],
                 "field {{SERIAL}} is the label's own counter or date; leave "
                 "SERIAL out of --set and the CSV columns"),
                ([plain, "--start", "3"],
                 "the label has no counters; add \"counters\" to the label "
                 "file"),
                ([self.dated_label(), "--date", "31.01.2027"],
                 '"31.01.2027" is no date; give 2027-01-31'),
                (["--text", "x", "--start", "3"],
                 "the label has no counters")):
            with self.subTest(args=args):
                result = run_pelu("print", *args, "--dry-run")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertIn(message, result.stderr.decode())


class Help(ToolTest):
    def test_help_everywhere(self):
        for args in ([], ["print"], ["preview"], ["send"], ["status"],
                     ["stock"], ["fonts"], ["devices"], ["printers"], ["design"]):
            with self.subTest(" ".join(args)):
                result = run_pelu(*args, "--help")
                self.assertEqual(result.returncode, 0)
                self.assertIn(b"Usage:", result.stdout)

    def test_every_option_in_the_man_page(self):
        man = os.path.join(os.path.dirname(__file__), "..", "..", "docs",
                           "man", "pelu.1")
        with open(man) as f:
            page = f.read().replace("\\-", "-")
        for args in ([], ["print"], ["preview"], ["send"], ["status"],
                     ["stock"], ["fonts"], ["devices"], ["printers"], ["design"]):
            usage = run_pelu(*args, "--help").stdout.decode()
            for option in set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", usage)):
                with self.subTest(args=args, option=option):
                    self.assertIn(option, page)

    def test_version(self):
        result = run_pelu("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^pelu \d+\.\d+\.\d+")

    def test_default_printer_from_environment(self):
        recorder = self.recorder()
        env = dict(os.environ, PELU_PRINTER=recorder.uri)
        result = subprocess.run([PELU, "print", "--text", "a"], env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=WAIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(recorder.streams()), 1)


if __name__ == "__main__":
    group = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromName(group,
                                                         sys.modules[__name__])
    outcome = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if outcome.wasSuccessful() else 1)
