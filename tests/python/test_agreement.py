"""The pelu tool, the Python package and the label engine's C calls read
label files and CSV batches by the same rules: each case goes through the
real tool (``pelu print --to -``), through the package printing to its
standard output and through a C program printing into a file, and all
three refuse it with the same reason, sending nothing, or all send the
same bytes."""

from __future__ import annotations

import json
import os
import resource
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Union

import pytest
from PIL import Image

TOOL = os.environ.get("PELU_TOOL", "")
C_PROGRAM = os.environ.get("PELU_LABEL_BYTES", "")
SOURCE = Path(os.environ.get("PELU_SOURCE_DIR",
                             Path(__file__).resolve().parents[2]))
WAIT_SECONDS = 300
# A refusal is one short line: no value is quoted whole.
LONGEST_MESSAGE = 400
MEMORY_BYTES = 4 * 1024 ** 3

pytestmark = pytest.mark.skipif(
    not TOOL or not C_PROGRAM,
    reason="set PELU_TOOL to pelu and PELU_LABEL_BYTES to label_bytes")

# Prints the labels on standard output as `pelu print --to -` does; a
# refusal is one line on standard error and exit status 2.
PYTHON_FRONT_END = """
import json, sys
import pelu
label, rows, values = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
changing = json.loads(sys.argv[4])
try:
    labels = (pelu.load_batch(label, rows, values, **changing) if rows
              else [pelu.load_label(label, values, **changing)])
    with pelu.connect("-") as printer:
        printer.print_all(labels)
except pelu.PeluError as error:
    print(f"{type(error).__name__}: {error}", file=sys.stderr)
    sys.exit(2)
"""

Writer = Callable[[Path], Path]
Content = Union[dict, str, bytes, Writer]


@dataclass
class Case:
    name: str
    label: Content
    refused: Optional[List[str]] = None  # fragments of the reason
    rows: Optional[Content] = None
    values: Dict[str, str] = field(default_factory=dict)
    start: Optional[int] = None  # of the label's only counter
    date: Optional[str] = None  # the moment its dates show


@dataclass
class Outcome:
    status: int
    stream: bytes
    message: str


def _written(directory: Path, name: str, content: Content) -> Path:
    if callable(content):
        return content(directory)
    path = directory / name
    if isinstance(content, dict):
        path.write_text(json.dumps(content), encoding="utf-8")
    elif isinstance(content, str):
        path.write_text(content, encoding="utf-8")
    else:
        path.write_bytes(content)
    return path


def _bounded_memory() -> None:
    # A front end that reads without bound fails here instead of taking
    # the machine's memory.
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_BYTES, MEMORY_BYTES))


def _run(arguments: List[str], output: Optional[Path] = None) -> Outcome:
    """The program's outcome, its stream read from ``output`` when given,
    else from its standard output."""
    finished = subprocess.run(arguments, capture_output=True,
                              timeout=WAIT_SECONDS, check=False,
                              preexec_fn=_bounded_memory)
    stream = output.read_bytes() if output else finished.stdout
    return Outcome(finished.returncode, stream,
                   finished.stderr.decode("utf-8", "replace"))


def _changing_options(case: Case) -> List[str]:
    """--start and --date as the tool and the C program take them."""
    options = [] if case.start is None else ["--start", str(case.start)]
    return options + ([] if case.date is None else ["--date", case.date])


def through_the_tool(label: Path, rows: Optional[Path],
                     case: Case) -> Outcome:
    arguments = [TOOL, "print", str(label), "--to", "-"]
    for name, value in case.values.items():
        arguments += ["--set", f"{name}={value}"]
    if rows:
        arguments += ["--csv", str(rows)]
    return _run(arguments + _changing_options(case))


def through_python(label: Path, rows: Optional[Path], case: Case) -> Outcome:
    changing = {key: value for key, value in (("start", case.start),
                                              ("date", case.date))
                if value is not None}
    return _run([sys.executable, "-c", PYTHON_FRONT_END, str(label),
                 str(rows or ""), json.dumps(case.values),
                 json.dumps(changing)])


def through_c(label: Path, rows: Optional[Path], case: Case,
              output: Path) -> Outcome:
    arguments = [C_PROGRAM, str(output), str(label)]
    if rows:
        arguments += ["--csv", str(rows)]
    arguments += _changing_options(case)
    arguments += [f"{name}={value}" for name, value in case.values.items()]
    return _run(arguments, output)


# -- inputs -------------------------------------------------------------

def one(element: dict) -> dict:
    """A label 831 x 480 dots holding ``element``."""
    return {"width_mm": 104, "length_mm": 60, "elements": [element]}


def text(value: str) -> dict:
    return one({"type": "text", "x": 10, "y": 10, "text": value})


def ttf(value: str, font: str = "DejaVu Sans") -> dict:
    return one({"type": "ttf", "x": 10, "y": 10, "font": font,
                "size_dots": 24, "text": value})


def barcode(data: str, symbology: str) -> dict:
    return one({"type": "barcode", "x": 10, "y": 10, "data": data,
                "symbology": symbology})


def code(data: str, symbology: str, **options) -> dict:
    return one({"type": "code", "x": 10, "y": 10, "data": data,
                "symbology": symbology, **options})


def qr(**data: str) -> dict:
    return one({"type": "qr", "x": 10, "y": 10, **data})


def line_at(x: str, y: str = "0") -> str:
    return ('{"width_mm": 104, "length_mm": 60, "elements": [{"type": '
            f'"line", "x": {x}, "y": {y}, "length": 10}}]}}')


def png_header(width: int, height: int) -> bytes:
    """A PNG whose header claims the size; its pixels are never there, so
    only a reader that checks the header before decoding refuses it by
    its size."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"")) + chunk(b"IEND", b""))


def with_image(image: Callable[[Path], None], **keys: object) -> Writer:
    def write(directory: Path) -> Path:
        image(directory / "image.png")
        return _written(directory, "label.json", one(
            {"type": "image", "x": 0, "y": 0, "file": "image.png", **keys}))
    return write


def header_only(width: int, height: int) -> Callable[[Path], None]:
    return lambda path: path.write_bytes(png_header(width, height))


def grey(width: int, height: int) -> Callable[[Path], None]:
    return lambda path: Image.new("L", (width, height), 90).save(path)


def zeros(size: int) -> Callable[[Path], None]:
    def write(path: Path) -> None:
        with open(path, "wb") as file:
            file.truncate(size)
    return write


def gradient(width: int, height: int) -> Callable[[Path], None]:
    def write(path: Path) -> None:
        image = Image.new("L", (width, height))
        image.putdata([255 * x // width for _ in range(height)
                       for x in range(width)])
        image.save(path)
    return write


def sparse(name: str, size: int) -> Writer:
    def write(directory: Path) -> Path:
        zeros(size)(directory / name)
        return directory / name
    return write


def directory_itself(directory: Path) -> Path:
    (directory / "label.json").mkdir()
    return directory / "label.json"


def existing(path: str) -> Writer:
    return lambda directory: Path(path)


def example(name: str) -> Writer:
    return lambda directory: SOURCE / "examples" / "labels" / name


def nested_arrays(depth: int) -> str:
    return '{"elements": [' + "[" * depth + "]" * depth + "]}"


def nested_description(depth: int) -> str:
    return ('{"description": ' + '{"a": ' * depth + "0" + "}" * depth +
            ', "elements": []}')


ROWS_LABEL = one({"type": "barcode", "x": 10, "y": 10, "symbology": "ean13",
                  "data": "{{CODE}}"})


def changing(text_value: str, copies: int = 1, **keys: dict) -> dict:
    """A text label with counters and dates as ``keys`` give them."""
    return {**text(text_value), "copies": copies, **keys}


SERIAL = {"N": {"start": 98, "width": 3}}
DATES = {"MADE": {"format": "%F %R %Z", "zone": "Europe/Berlin"},
         "BEST": {"format": "%d.%m.%Y", "zone": "America/New_York",
                  "offset": "+1mo-1d", "per": "label"}}
MiB = 1024 * 1024

CASES = [
    # Reading is bounded.
    Case("a label file of 5 MiB", sparse("label.json", 5 * MiB), ["4 MiB"]),
    Case("endless zeros as the label file", existing("/dev/zero"),
         ["4 MiB"]),
    Case("a directory as the label file", directory_itself,
         ["directory"]),
    Case("arrays nested 100000 deep", nested_arrays(100000), ["64 levels"]),
    Case("a description nested 50000 deep", nested_description(50000),
         ["64 levels"]),
    Case("objects nested 65 deep", nested_description(64), ["64 levels"]),
    Case("objects nested 64 deep", nested_description(63)),
    Case("a field name of 60000 letters", text("{{" + "A" * 60000 + "}}"),
         ["64 characters"]),
    Case("a field name of 64 letters", text("{{" + "A" * 64 + "}}"),
         values={"A" * 64: "ok"}),
    Case("an image file of 65 MiB", with_image(zeros(65 * MiB)),
         ["64 MiB"]),
    Case("an image of 20000 x 20000 pixels",
         with_image(header_only(20000, 20000)), ["more than 50000000"]),
    # JSON.
    Case("a byte order mark before the JSON",
         b"\xef\xbb\xbf" + json.dumps(text("BOM")).encode()),
    Case("a duplicate key", '{"elements": [], "dpi": 203, "dpi": 300}',
         ['duplicate key "dpi"']),
    Case("a duplicate key in an element",
         '{"elements": [{"type": "line", "x": 1, "x": 2, "y": 0, '
         '"length": 5}]}', ['duplicate key "x"']),
    Case("x of 1e309", line_at("1e309"), ["from 0 to 99999"]),
    Case("x of -1e309", line_at("-1e309"), ["from 0 to 99999"]),
    Case("x of 23 nines", line_at("99999999999999999999999"),
         ["from 0 to 99999"]),
    Case("dpi of 1e400", '{"dpi": 1e400, "elements": []}',
         ["from 203 to 300"]),
    Case("NaN", line_at("NaN"), ["not valid JSON"]),
    # Positions.
    Case("x beyond the label", line_at("90000"), ["beyond the label"]),
    Case("x at the label's width", line_at("831"), ["beyond the label"]),
    Case("x at the label's last dot", line_at("830")),
    Case("y beyond the label", line_at("0", "480"), ["beyond the label"]),
    Case("an image wider than the label", with_image(grey(900, 10)),
         ["beyond the label"]),
    Case("an image scaled wider than the label",
         with_image(grey(90, 10), width=1000), ["beyond the label"]),
    Case("an image that fits", with_image(grey(90, 10), width=400)),
    # Text.
    Case("TrueType text of 70 euro signs", ttf("€" * 70)),
    Case("TrueType text of 256 characters", ttf("é" * 256)),
    Case("TrueType text of 257 characters", ttf("a" * 257), ["256"]),
    Case("empty TrueType text", ttf(""), ["empty"]),
    Case("NUL in TrueType text", ttf("a\u0000b"), ["NUL"]),
    Case("NUL in printer-font text", text("a\u0000b"), ["NUL"]),
    Case("a line break in printer-font text", text("a\nE\nb"),
         ["line break"]),
    Case("a carriage return in TrueType text", ttf("a\rb"), ["line break"]),
    Case("an escape sequence is not written raw",
         barcode("\u001b[2J" + "A" * 100, "ean8"), ["does not fit ean8"]),
    Case("3 MB of barcode data", barcode("9" * 3 * 10 ** 6, "code128"),
         ["does not fit code128"]),
    # Barcodes.
    Case("ean13 with a wrong check digit", barcode("4006381333932", "ean13"),
         ['"4006381333932": wrong check digit for ean13, the last digit '
          'should be 1']),
    Case("ean8 with a wrong check digit", barcode("96385075", "ean8"),
         ["wrong check digit for ean8, the last digit should be 4"]),
    Case("upca with a wrong check digit", barcode("036000291453", "upca"),
         ["wrong check digit for upca, the last digit should be 2"]),
    Case("ean13 with its check digit", barcode("4006381333931", "ean13")),
    Case("ean13 without its check digit", barcode("400638133393", "ean13")),
    Case("ean8 with its check digit", barcode("96385074", "ean8")),
    Case("upca with its check digit", barcode("036000291452", "upca")),
    # Codes drawn on the host.
    Case("3 MB of DataMatrix data", code("x" * 3 * 10 ** 6, "datamatrix"),
         ["too long"]),
    Case("a GS1 GTIN with a wrong check digit",
         code("(01)09506000134353", "gs1-128"),
         ["AI (01): check digit is 2, not 3"]),
    Case("GS1 data that is no element string",
         code("\u001b[2J(01)", "gs1-datamatrix"),
         ["must start with an AI in parentheses"]),
    Case("a PDF417 wider than the label", code("A" * 200, "pdf417",
                                               module=10),
         ["beyond the label's"]),
    Case("MaxiCode of NUL bytes", code("\u0000" * 20, "maxicode")),
    Case("every host-drawn symbology on one label", {
        "width_mm": 200, "length_mm": 200, "elements": [
            {"type": "code", "x": 10 + 130 * (n % 6), "y": 10 + 400 * (n // 6),
             "symbology": symbology, "data": data}
            for n, (symbology, data) in enumerate([
                ("datamatrix", "D"), ("gs1-datamatrix", "(10)A"),
                ("pdf417", "P"), ("micropdf417", "M"), ("aztec", "A"),
                ("maxicode", "X"), ("gs1-128", "(10)A"),
                ("databar", "(01)09506000134352"),
                ("databar-stacked", "(01)09506000134352"),
                ("databar-stacked-omni", "(01)09506000134352"),
                ("databar-expanded", "(10)A"),
                ("databar-expanded-stacked", "(10)A")])]}),
    # Binary QR data.
    Case("base64 of padding alone", qr(data_base64="===="), ["base64"]),
    Case("base64 without its padding", qr(data_base64="QUI"), ["base64"]),
    Case("base64 with a stray character", qr(data_base64="QU*J"),
         ["base64"]),
    Case("base64 padded right", qr(data_base64="QUI=")),
    Case("hex of an odd length", qr(data_hex="abc"), ["hex digits"]),
    Case("hex with a blank", qr(data_hex="0a 0b"), ["hex digits"]),
    Case("hex of binary bytes", qr(data_hex="00ff10")),
    # Fonts.
    Case("an unknown font family", ttf("a", font="Nonexistent Family"),
         ["Nonexistent Family"]),
    Case("a character the font lacks", ttf("a\u4e00", font="DejaVu Sans"),
         ["has no glyph for U+4E00"]),
    # Sample values are used only when asked.
    Case("samples beside a value given",
         {**text("{{NAME}}"), "samples": {"NAME": "Ada Lovelace"}},
         values={"NAME": "Grace Hopper"}),
    Case("samples are not values",
         {**text("{{NAME}}"), "samples": {"NAME": "Ada Lovelace"}},
         ["{{NAME}}"]),
    # CSV batches.
    Case("a CSV with a byte order mark", ROWS_LABEL,
         rows="\ufeffCODE\n4006381333931\n400638133393\n"),
    Case("a CSV with a quoted field over two lines", text("{{A}}"),
         rows='A,B\n"x","two\nlines"\n'),
    Case("a CSV with CR LF lines and no last line end", text("{{A}}|{{B}}"),
         rows='A,B\r\n"x, ""y""",2\r\n\r\nz,3'),
    Case("duplicate CSV headers", ROWS_LABEL, ["rows.csv line 1:"],
         rows="CODE,CODE\n1,2\n"),
    Case("a stray quote in an unquoted CSV field", ROWS_LABEL,
         ["rows.csv line 3:"], rows='CODE\n4006381333931\n40063"81333931\n'),
    Case("a CSV row with a field too many", ROWS_LABEL, ["rows.csv line 4:"],
         rows="CODE\n4006381333931\n400638133393\n1,2\n"),
    Case("a bad CSV row after a quoted line break", text("{{A}}"),
         ["rows.csv line 4:"], rows='A,B\n"x","two\nlines"\nonly\n'),
    Case("a bad CSV row after an empty line", ROWS_LABEL,
         ["rows.csv row 3:", "wrong check digit"],
         rows="CODE\n4006381333931\n\n4006381333932\n"),
    Case("a CSV row of 70 KiB", text("{{A}}"), ["64 KiB"],
         rows="A\n" + "x" * 70 * 1024 + "\n"),
    Case("a CSV file of 257 MiB", text("{{A}}"), ["256 MiB"],
         rows=sparse("rows.csv", 257 * MiB)),
    Case("a CSV of 1000001 rows", text("{{A}}"), ["1000000 rows"],
         rows="A\n" + "x\n" * 1_000_001),
    # The shipped examples.
    Case("the shipping batch", example("shipping.json"),
         rows=example("shipping.csv")),
    Case("the badge", example("badge.json"),
         values={"NAME": "Ada Lovelace", "ROLE": "Engineer"}),
    Case("the asset label", example("asset.json")),
    Case("the product label", example("product.json")),
    Case("the stock and shapes label", example("stock-shapes.json"),
         values={"TITLE": "Ring sizes", "CODE": "RING-09"}),
    Case("the serial label", example("serial.json"), start=41,
         date="2027-01-31T10:00"),
    # Counters and dates.
    Case("a counter across copies", changing("{{N}}", 3, counters=SERIAL)),
    Case("a counter across CSV rows", changing("{{A}}-{{N}}", 2,
                                               counters=SERIAL),
         rows="A\nx\ny\n", start=5),
    Case("a counter beyond its width", changing("{{N}}", 3, counters=SERIAL),
         ["/counters/N/width: N reaches 1000 at label 3"], start=998),
    Case("a value given for a counter", changing("{{N}}", counters=SERIAL),
         ["field {{N}} is the label's own counter or date"],
         values={"N": "1"}),
    Case("dates as of a skipped wall time", changing("{{MADE}} {{BEST}}", 2,
                                                     dates=DATES),
         date="2027-03-28T02:30"),
    Case("dates as of an instant", changing("{{MADE}} {{BEST}}",
                                            dates=DATES),
         date="2027-10-31T01:30Z"),
    Case("an unknown time zone", changing("{{D}}", dates={
        "D": {"zone": "Mars/Olympus_Mons"}}),
         ['/dates/D/zone: "Mars/Olympus_Mons" is no time zone']),
    Case("a moment that is no date", changing("{{MADE}}", dates=DATES),
         ['"2027-13-01" is no date'], date="2027-13-01"),
    Case("a dithered photo", with_image(gradient(300, 120),
                                        dither="floyd-steinberg")),
    Case("rotated TrueType text", one({"type": "ttf", "x": 400, "y": 200,
                                       "text": "Grüße €", "size_pt": 14,
                                       "rotation": 270})),
]


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_tool_and_python_agree(tmp_path, case):
    label = _written(tmp_path, "label.json", case.label)
    rows = None if case.rows is None else _written(tmp_path, "rows.csv",
                                                   case.rows)
    tool = through_the_tool(label, rows, case)
    python = through_python(label, rows, case)
    c = through_c(label, rows, case, tmp_path / "from-c.bin")
    if case.refused is None:
        # The tool may report its progress on standard error.
        assert tool.status == 0, tool.message
        assert (python.status, python.message) == (0, "")
        assert (c.status, c.message) == (0, "")
        assert python.stream and python.stream == tool.stream == c.stream
        return
    for name, outcome in (("tool", tool), ("python", python), ("c", c)):
        assert outcome.status == 2, (name, outcome.message)
        assert outcome.stream == b"", f"{name} sent before refusing"
        for fragment in case.refused:
            assert fragment in outcome.message, (name, outcome.message)
        assert len(outcome.message) < LONGEST_MESSAGE, name
        assert "\x1b" not in outcome.message and "\0" not in outcome.message
