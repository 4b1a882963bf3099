"""Label files: the JSON layout the ``pelu`` tool reads, with ``{{NAME}}``
fields filled from values or from the rows of a CSV file.

A mistake raises :class:`LabelFileError` naming the file, the element as a
JSON pointer (``/elements/2/x``) and what is wrong, before anything is sent.

Reading is bounded, far above any real label: a label file of at most
4 MiB nested at most 64 levels deep, a CSV file of at most 256 MiB with
rows of at most 64 KiB and at most 1,000,000 rows, field names of at most
64 characters.
"""

from __future__ import annotations

import base64
import collections.abc
import itertools
import json
import math
import os
import re
from typing import (Any, Callable, Dict, Iterator, List, Mapping, Optional,
                    Tuple)

from .errors import FontError, InputError, LabelFileError, quoted, shown
from .images import DITHERS, load_bitmap
from .label import (MAX_COORDINATE, SYMBOLOGIES, Barcode, Box, Element, Image,
                    Label, Line, QrCode, Text, TrueTypeText, dots_from_mm,
                    number_text, round_half_up)

_FIELD = re.compile(r"\{\{\s*([A-Za-z_][A-Za-z0-9_.-]*)\s*\}\}")
_INTEGER_TEXT = re.compile(r"-?[0-9]{1,10}")
_HEX = re.compile(r"(?:[0-9A-Fa-f]{2})*")
_BASE64 = re.compile(
    r"(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?")
# Command lines hold at most 299 characters; text is kept well inside.
_MAX_TEXT_BYTES = 200
_ELEMENT_TYPES = "line, box, text, ttf, barcode, qr, image"

MAX_LABEL_FILE_BYTES = 4 * 1024 * 1024
MAX_NESTING = 64
MAX_FIELD_NAME = 64
MAX_CSV_BYTES = 256 * 1024 * 1024
MAX_CSV_ROW_BYTES = 64 * 1024
MAX_CSV_ROWS = 1_000_000
# Longer integers are out of every key's range; they are not converted.
_MAX_INTEGER_DIGITS = 30


def _file_name(path: Any, what: str) -> str:
    try:
        name = os.fspath(path)
    except TypeError:
        raise LabelFileError(f"the {what} is a path, not "
                             f"{type(path).__name__}") from None
    if isinstance(name, bytes):
        name = os.fsdecode(name)
    if "\0" in name:
        raise LabelFileError(f"the {what} {quoted(name)} holds a NUL")
    return name


def _checked_values(
        values: Optional[Mapping[str, Any]]) -> Mapping[str, Any]:
    if values is None:
        return {}
    if not isinstance(values, collections.abc.Mapping):
        raise LabelFileError(f"field values are a mapping of names to "
                             f"texts, not {type(values).__name__}")
    return values


def _pointer_token(key: str) -> str:
    # Keys come from the file: shown short and escaped, as values are.
    return shown(key.replace("~", "~0").replace("/", "~1"))


def _field_value(name: str, values: Mapping[str, Any], where: str) -> str:
    if name not in values:
        raise LabelFileError(
            f"{where}: field {{{{{name}}}}} has no value; give it in the "
            f"values or as a CSV column {name}")
    value = values[name]
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        raise LabelFileError(f"{where}: field {{{{{name}}}}} has the value "
                             f"{type(value).__name__}; give a text")
    return str(value)


def _filled_text(text: str, values: Mapping[str, Any], where: str) -> str:
    def value(match: "re.Match[str]") -> str:
        name = match.group(1)
        if len(name) > MAX_FIELD_NAME:
            raise LabelFileError(
                f"{where}: field name {quoted(name)} is longer than "
                f"{MAX_FIELD_NAME} characters")
        return _field_value(name, values, where)
    return _FIELD.sub(value, text) if "{{" in text else text


def fill_fields(document: Any, values: Mapping[str, Any],
                source: str = "label") -> Any:
    """A copy of ``document`` with every ``{{NAME}}`` in its strings
    replaced by ``values[NAME]`` (a text or a number); :class:`
    LabelFileError` names a field without a value and where it is. The
    label's ``samples`` are left as they are."""
    values = _checked_values(values)

    def fill(node: Any, pointer: str, depth: int) -> Any:
        if isinstance(node, (dict, list)) and depth > MAX_NESTING:
            raise LabelFileError(f"{source}: nested deeper than "
                                 f"{MAX_NESTING} levels")
        if isinstance(node, str):
            return _filled_text(node, values, f"{source}: {pointer or '/'}")
        if isinstance(node, dict):
            return {key: item if (depth, key) == (1, "samples") else
                    fill(item, f"{pointer}/{_pointer_token(key)}", depth + 1)
                    for key, item in node.items()}
        if isinstance(node, list):
            return [fill(item, f"{pointer}/{index}", depth + 1)
                    for index, item in enumerate(node)]
        return node
    return fill(document, "", 1)


class _OutOfRange(float):
    """A JSON number beyond every key's range, kept with its text for the
    message."""

    text: str

    def __new__(cls, text: str) -> "_OutOfRange":
        number = super().__new__(cls, "-inf" if text.startswith("-")
                                 else "inf")
        number.text = text
        return number


def _integer(text: str) -> Any:
    return int(text) if len(text) <= _MAX_INTEGER_DIGITS else \
        _OutOfRange(text)


def _real(text: str) -> float:
    number = float(text)
    return number if math.isfinite(number) else _OutOfRange(text)


def _shown(value: Any) -> str:
    if isinstance(value, _OutOfRange):
        return quoted(value.text)
    if isinstance(value, int):
        return number_text(value)
    return quoted(value)


class _Reader:
    """One JSON object being read: every key must be known and every value
    is checked as it is taken."""

    def __init__(self, node: Any, pointer: str, source: str) -> None:
        self.node, self.pointer, self.source = node, pointer, source
        self.known: set = set()
        if not isinstance(node, dict):
            self.fail("", "must be a JSON object")

    def fail(self, key: str, problem: str) -> "LabelFileError":
        where = self.pointer + (f"/{_pointer_token(key)}" if key else "")
        raise LabelFileError(f"{self.source}: {where or '/'}: {problem}")

    def has(self, key: str) -> bool:
        self.known.add(key)
        return key in self.node

    def integer(self, key: str, low: int, high: int,
                fallback: Optional[int] = None) -> int:
        if not self.has(key):
            if fallback is None:
                self.fail(key, f"is missing (a whole number from {low} to "
                               f"{high})")
            return fallback
        value = self.node[key]
        if isinstance(value, bool):
            self.fail(key, "must be a whole number")
        if isinstance(value, float):
            if not math.isfinite(value):
                self.fail(key, f"must be a whole number from {low} to "
                               f"{high}, not {_shown(value)}")
            if value != math.floor(value):
                self.fail(key, "must be a whole number")
            value = int(value)
        elif isinstance(value, str):
            if not _INTEGER_TEXT.fullmatch(value):
                self.fail(key, f"must be a whole number, not {quoted(value)}")
            value = int(value)
        elif not isinstance(value, int):
            self.fail(key, "must be a whole number")
        if not low <= value <= high:
            self.fail(key, f"must be a whole number from {low} to {high}, "
                           f"not {_shown(value)}")
        return value

    def number(self, key: str, low: float, high: float) -> float:
        self.has(key)
        value = self.node[key]
        try:
            if isinstance(value, bool) or not isinstance(
                    value, (int, float, str)):
                raise ValueError
            number = float(value)
        except ValueError:
            self.fail(key, "must be a number")
        if not low <= number <= high:
            self.fail(key, f"must lie between {low:g} and {high:g}")
        return number

    def text(self, key: str, fallback: Optional[str] = None) -> str:
        if not self.has(key):
            if fallback is None:
                self.fail(key, "is missing")
            return fallback
        value = self.node[key]
        if isinstance(value, bool) or not isinstance(value, (str, int, float)):
            self.fail(key, "must be a text")
        if isinstance(value, _OutOfRange):
            return value.text
        return value if isinstance(value, str) else json.dumps(value)

    def boolean(self, key: str, fallback: bool) -> bool:
        if not self.has(key):
            return fallback
        if not isinstance(self.node[key], bool):
            self.fail(key, "must be true or false")
        return self.node[key]

    def rotation(self) -> int:
        degrees = self.integer("rotation", 0, 270, 0)
        if degrees % 90:
            self.fail("rotation", "must be 0, 90, 180 or 270")
        return degrees

    def single_line(self, key: str) -> str:
        text = self.text(key)
        if "\r" in text or "\n" in text:
            self.fail(key, "holds a line break; give one element per line")
        return text

    def reject_unknown_keys(self) -> None:
        for key in self.node:
            if key not in self.known:
                self.fail(key, "is not a known key here")

    def position(self) -> "tuple[int, int]":
        return (self.integer("x", 0, MAX_COORDINATE),
                self.integer("y", 0, MAX_COORDINATE))

    def made(self, key: str, make: Callable[[], Element]) -> Element:
        """The element, with a refusal of its values put at ``key``."""
        try:
            return make()
        except LabelFileError:
            raise
        except InputError as error:
            self.fail(key, error.message)
        except FontError as error:
            self.fail("font", error.message)


def _line(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    length = reader.integer("length", 1, MAX_COORDINATE)
    thickness = reader.integer("thickness", 1, MAX_COORDINATE, 2)
    direction = reader.text("direction", "horizontal")
    if direction not in ("horizontal", "vertical"):
        reader.fail("direction", 'must be "horizontal" or "vertical"')
    return Line(x, y, length, thickness, direction == "vertical")


def _box(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    width = reader.integer("width", 1, MAX_COORDINATE)
    height = reader.integer("height", 1, MAX_COORDINATE)
    thickness = reader.integer("thickness", 1, MAX_COORDINATE, 2)
    return reader.made("thickness",
                       lambda: Box(x, y, width, height, thickness))


def _text(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    font = reader.text("font", "3")
    scale_x = reader.integer("scale_x", 1, 10, 1)
    scale_y = reader.integer("scale_y", 1, 10, 1)
    gap = reader.integer("gap", 0, 999, 0)
    rotation = reader.rotation()
    text = reader.single_line("text")
    if len(text.encode("utf-8")) > _MAX_TEXT_BYTES:
        reader.fail("text", f"is longer than {_MAX_TEXT_BYTES} bytes")
    if not re.fullmatch(r"[1-8A-H]", font):
        reader.fail("font", "must be a printer font 1 to 8 (or A to H)")
    return reader.made("text", lambda: Text(x, y, text, font, scale_x,
                                            scale_y, gap, rotation))


def _font_in(font: str, directory: str) -> str:
    # A relative font path is taken from beside the label file.
    if "/" in font or font.lower().endswith((".ttf", ".otf", ".ttc")):
        beside = os.path.join(directory, font)
        if not os.path.isabs(font) and os.path.exists(beside):
            return beside
    return font


def _ttf(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    font = _font_in(reader.text("font", "DejaVu Sans"), directory)
    in_points, in_dots = reader.has("size_pt"), reader.has("size_dots")
    if in_points and in_dots:
        reader.fail("size_dots", "give size_pt or size_dots, not both")
    if in_dots:
        size = reader.integer("size_dots", 4, 2000)
    else:
        points = reader.number("size_pt", 2, 500) if in_points else 12
        size = round_half_up(points * label.dpi / 72)
    width = reader.integer("width_dots", 4, 2000, size)
    rotation = reader.rotation()
    text = reader.single_line("text")
    return reader.made("text", lambda: TrueTypeText(
        x, y, text, font, size, width, rotation))


def _barcode(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    symbology = reader.text("symbology", "code128")
    narrow = reader.integer("narrow", 1, 10, 2)
    wide = reader.integer("wide", 2, 30, 3 * narrow)
    height = reader.integer("height", 10, 2000, 80)
    rotation = reader.rotation()
    readable = reader.boolean("readable", True)
    data = reader.text("data")
    if symbology not in SYMBOLOGIES:
        reader.fail("symbology", f'{quoted(symbology)} is not one of '
                                 f'{", ".join(SYMBOLOGIES)}')
    return reader.made("data", lambda: Barcode(
        x, y, data, symbology, narrow, wide, height, rotation, readable))


def _qr(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    module = reader.integer("module", 1, 40, 4)
    level = reader.text("level", "M")
    if level not in ("L", "M", "Q", "H"):
        reader.fail("level", "must be L, M, Q or H")
    mask = reader.integer("mask", 0, 8, 8)
    rotation = reader.rotation()
    forms = [key for key in ("data", "data_hex", "data_base64")
             if reader.has(key)]
    if len(forms) != 1:
        reader.fail("data", "give exactly one of data, data_hex, data_base64")
    form = forms[0]
    text = reader.text(form)
    if form == "data":
        data: bytes = text.encode("utf-8")
    elif form == "data_hex":
        if not _HEX.fullmatch(text):
            reader.fail(form, "is not an even number of hex digits")
        data = bytes.fromhex(text)
    else:
        # Strictly as RFC 4648 has it: the alphabet, whole groups of four,
        # padding only at the end.
        if not _BASE64.fullmatch(text):
            reader.fail(form, "is not valid base64")
        data = base64.b64decode(text)
    return reader.made("data", lambda: QrCode(x, y, data, module, level, mask,
                                              rotation))


def _image(reader: _Reader, label: Label, directory: str) -> Element:
    x, y = reader.position()
    file = reader.text("file")
    path = file if os.path.isabs(file) else os.path.join(directory, file)
    width = reader.integer("width", 1, 8000, 0) or None
    height = reader.integer("height", 1, 8000, 0) or None
    dither = reader.text("dither", "threshold")
    if dither not in DITHERS:
        reader.fail("dither", 'must be "threshold" or "floyd-steinberg"')
    threshold = reader.integer("threshold", 1, 255, 128)
    invert = reader.boolean("invert", False)
    return reader.made("file", lambda: Image(x, y, load_bitmap(
        path, width=width, height=height, dither=dither, threshold=threshold,
        invert=invert, within=(label.width_dots, label.length_dots))))


_READERS = {"line": _line, "box": _box, "text": _text, "ttf": _ttf,
            "barcode": _barcode, "qr": _qr, "image": _image}


def _size_dots(reader: _Reader, name: str, dpi: int, fallback_mm: int) -> int:
    in_mm, in_dots = reader.has(f"{name}_mm"), reader.has(f"{name}_dots")
    if in_mm and in_dots:
        reader.fail(f"{name}_dots", f"give {name}_mm or {name}_dots, not both")
    if in_mm:
        return dots_from_mm(reader.number(f"{name}_mm", 5, 1000), dpi)
    if in_dots:
        return reader.integer(f"{name}_dots", 20, dots_from_mm(1000, dpi))
    return dots_from_mm(fallback_mm, dpi)


def _samples(document: Any, source: str) -> Dict[str, str]:
    """The label's sample field values, checked: an object of texts."""
    if not isinstance(document, dict) or "samples" not in document:
        return {}
    reader = _Reader(document["samples"], "/samples", source)
    for name, value in document["samples"].items():
        if not isinstance(value, str):
            reader.fail(name, "must be a text")
    return dict(document["samples"])


def label_from_dict(document: Any, values: Optional[Mapping[str, Any]] = None,
                    *, source: str = "label", directory: str = ".",
                    samples: bool = False) -> Label:
    """A :class:`Label` from a parsed label document (the JSON layout of
    the ``pelu`` tool's label files), its fields filled from ``values``,
    and with ``samples`` from the label's own sample values for the fields
    ``values`` leaves out. Relative image and font paths are taken from
    ``directory``."""
    examples = _samples(document, source)
    values = _checked_values(values)
    given = {**examples, **values} if samples else values
    document = fill_fields(document, given, source)
    top = _Reader(document, "", source)
    dpi = top.integer("dpi", 203, 300, 203)
    if dpi not in (203, 300):
        top.fail("dpi", "must be 203 or 300")
    label = Label(width_dots=_size_dots(top, "width", dpi, 104),
                  length_dots=_size_dots(top, "length", dpi, 76), dpi=dpi,
                  gap_mm=top.integer("gap_mm", 0, 99, 3),
                  heat=top.integer("heat", 0, 30, 8),
                  speed=top.integer("speed", 1, 9, 4),
                  copies=top.integer("copies", 1, 1000, 1))
    top.has("description")
    top.has("samples")
    if not top.has("elements"):
        top.fail("elements", "is missing (a list of elements)")
    elements = document["elements"]
    if not isinstance(elements, list):
        top.fail("elements", "must be a list")
    for index, node in enumerate(elements):
        reader = _Reader(node, f"/elements/{index}", source)
        kind = reader.text("type")
        read = _READERS.get(kind)
        if read is None:
            reader.fail("type", f"{quoted(kind)} is not one of "
                                f"{_ELEMENT_TYPES}")
        element = read(reader, label, directory)
        reader.reject_unknown_keys()
        problem = label.placement_problem(element)
        if problem:
            reader.fail(*problem)
        reader.made("", lambda: label.add(element))
    top.reject_unknown_keys()
    return label


def _bounded_text(name: str, what: str, limit: int, limit_text: str) -> str:
    try:
        with open(name, "rb") as file:
            data = file.read(limit + 1)
    except OSError as error:
        raise LabelFileError(
            f"{name}: cannot open the {what}: {error.strerror}") from None
    if len(data) > limit:
        raise LabelFileError(f"{name}: the {what} is larger than {limit_text}")
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        raise LabelFileError(f"{name}: not UTF-8 text at byte "
                             f"{error.start}") from None


_JSON_STRINGS = re.compile(r'"[^"\\]*(?:\\.[^"\\]*)*"')
_NOT_BRACKETS = re.compile(r"[^\[\]{}]+")
_BRACKET_STEPS = {"[": 1, "{": 1, "]": -1, "}": -1}


def _deepest_nesting(text: str) -> int:
    brackets = _NOT_BRACKETS.sub("", _JSON_STRINGS.sub("", text))
    return max(itertools.accumulate(map(_BRACKET_STEPS.__getitem__,
                                        brackets)), default=0)


def _parsed_json(name: str, text: str) -> Any:
    def unique(pairs: List[Tuple[str, Any]]) -> Dict[str, Any]:
        found: Dict[str, Any] = {}
        for key, value in pairs:
            if key in found:
                raise LabelFileError(f"{name}: duplicate key {quoted(key)}")
            found[key] = value
        return found

    def no_constant(word: str) -> Any:
        raise LabelFileError(f"{name}: not valid JSON: {word} is not a "
                             "JSON value")

    if _deepest_nesting(text) > MAX_NESTING:
        raise LabelFileError(f"{name}: nested deeper than {MAX_NESTING} "
                             "levels")
    try:
        return json.loads(text, object_pairs_hook=unique, parse_int=_integer,
                          parse_float=_real, parse_constant=no_constant)
    except json.JSONDecodeError as error:
        raise LabelFileError(f"{name}: not valid JSON: {error}") from None


def read_label_document(path: "str | os.PathLike[str]") -> Any:
    """The parsed JSON of a label file; :class:`LabelFileError` when it
    cannot be read, is larger than 4 MiB, is not JSON, is nested deeper
    than 64 levels or repeats a key in one object. A UTF-8 byte order mark
    at the start is skipped."""
    name = _file_name(path, "label file")
    return _parsed_json(name, _bounded_text(name, "label file",
                                            MAX_LABEL_FILE_BYTES, "4 MiB"))


def load_label(path: "str | os.PathLike[str]",
               values: Optional[Mapping[str, Any]] = None, *,
               samples: bool = False) -> Label:
    """Reads a label file into a :class:`Label`, filling its ``{{NAME}}``
    fields from ``values`` and, with ``samples``, the rest from the file's
    own ``samples``."""
    name = _file_name(path, "label file")
    return label_from_dict(read_label_document(name), values, source=name,
                           directory=os.path.dirname(os.path.abspath(name)),
                           samples=samples)


_QUOTED_FIELD = re.compile(r'"((?:[^"]|"")*)"')
_PLAIN_FIELD = re.compile(r'[^,"]*')


class _CsvLines:
    """The lines of a CSV file as bytes with their numbers, bounded in
    size; the byte order mark at the start is dropped."""

    def __init__(self, name: str, file: Any) -> None:
        self.name, self.file = name, file
        self.number = 0
        self.total = 0

    def fail(self, number: int, problem: str) -> LabelFileError:
        return LabelFileError(f"{self.name} line {number}: {problem}")

    def next(self, row_bytes: int) -> Optional[bytes]:
        """The next line, counted into a row of ``row_bytes`` so far; None
        at the end of the file."""
        line = self.file.readline(MAX_CSV_ROW_BYTES + 1 - row_bytes)
        if not line:
            return None
        self.number += 1
        self.total += len(line)
        if self.number == 1 and line.startswith(b"\xef\xbb\xbf"):
            line = line[3:]
        if self.total > MAX_CSV_BYTES:
            raise LabelFileError(f"{self.name}: the CSV file is larger than "
                                 f"256 MiB")
        if row_bytes + len(line) > MAX_CSV_ROW_BYTES:
            raise self.fail(self.number, "the row is longer than 64 KiB")
        return line


def _csv_fields(text: str) -> Optional[List[str]]:
    """The fields of one record, or None when a quoted field goes on
    past the end of ``text``; ValueError for a misplaced quote."""
    fields, position = [], 0
    while True:
        if text.startswith('"', position):
            match = _QUOTED_FIELD.match(text, position)
            if not match:
                return None
            fields.append(match.group(1).replace('""', '"'))
        else:
            match = _PLAIN_FIELD.match(text, position)
            fields.append(match.group())
            if text.startswith('"', match.end()):
                raise ValueError("a quote inside a field that is not quoted; "
                                 'quote the field and double the quote ("")')
        position = match.end()
        if position == len(text):
            return fields
        if text[position] != ",":
            raise ValueError("a quoted field goes on after its closing "
                             "quote")
        position += 1


def _csv_records(name: str, file: Any) -> Iterator[Tuple[int, List[str]]]:
    """Each record with the number of the line it starts on; empty lines
    are skipped."""
    lines = _CsvLines(name, file)
    while True:
        line = lines.next(0)
        if line is None:
            return
        start, raw = lines.number, line
        if raw.strip(b"\r\n") == b"":
            continue
        while True:
            try:
                text = raw.decode("utf-8")
            except UnicodeDecodeError:
                raise lines.fail(lines.number, "not UTF-8 text") from None
            try:
                fields = _csv_fields(text.rstrip("\r\n"))
            except ValueError as error:
                raise lines.fail(start, str(error)) from None
            if fields is not None:
                break
            more = lines.next(len(raw))
            if more is None:
                raise lines.fail(start, "a quoted field is not closed")
            raw += more
        yield start, fields


def read_csv(path: "str | os.PathLike[str]") -> List[Dict[str, str]]:
    """The rows of a CSV file as dicts, the header row naming the fields.

    Raises :class:`LabelFileError` naming the line for an unreadable file, a
    nameless or repeated column, a row with another number of fields than
    the header, a stray quote, a file without rows or beyond the bounds.
    """
    return [row for _, row in _numbered_rows(_file_name(path, "CSV file"))]


def _numbered_rows(name: str) -> List[Tuple[int, Dict[str, str]]]:
    try:
        with open(name, "rb") as file:
            if os.fstat(file.fileno()).st_size > MAX_CSV_BYTES:
                raise LabelFileError(f"{name}: the CSV file is larger than "
                                     "256 MiB")
            records = list(itertools.islice(_csv_records(name, file),
                                            MAX_CSV_ROWS + 2))
    except OSError as error:
        raise LabelFileError(
            f"{name}: cannot open the CSV file: {error.strerror}") from None
    if not records:
        raise LabelFileError(f"{name}: no header row naming the fields")
    header_line, header = records[0]
    for column in header:
        if not column:
            raise LabelFileError(f"{name} line {header_line}: a column has "
                                 "no name")
        if header.count(column) > 1:
            raise LabelFileError(f"{name} line {header_line}: duplicate "
                                 f"column {quoted(column)}")
    if len(records) > MAX_CSV_ROWS + 1:
        raise LabelFileError(f"{name}: more than 1000000 rows below the "
                             "header")
    rows = []
    for number, record in records[1:]:
        if len(record) != len(header):
            raise LabelFileError(
                f"{name} line {number}: the row has {len(record)} fields, "
                f"the header {len(header)}")
        rows.append((number, dict(zip(header, record))))
    if not rows:
        raise LabelFileError(f"{name}: no rows below the header")
    return rows


def load_batch(label_path: "str | os.PathLike[str]",
               csv_path: "str | os.PathLike[str]",
               values: Optional[Mapping[str, Any]] = None) -> List[Label]:
    """One label per CSV row, each row's columns filling the fields (over
    ``values``). Every row is checked before any label is returned, so a
    batch is printed whole or not at all; a bad row is named by its number."""
    name = _file_name(label_path, "label file")
    rows_name = _file_name(csv_path, "CSV file")
    values = _checked_values(values)
    document = read_label_document(name)
    directory = os.path.dirname(os.path.abspath(name))
    labels = []
    # Rows are counted as records, the header being row 1, as the tool
    # counts them; syntax errors above name the physical line instead.
    for number, (_, row) in enumerate(_numbered_rows(rows_name), start=2):
        merged = {**values, **row}
        try:
            labels.append(label_from_dict(document, merged, source=name,
                                          directory=directory))
        except LabelFileError as error:
            raise LabelFileError(f"{rows_name} row {number}: "
                                 f"{error.message}") from None
    return labels
