"""Label files: the JSON layout the ``pelu`` tool reads, with ``{{NAME}}``
fields filled from values or from the rows of a CSV file.

A mistake raises :class:`LabelFileError` naming the file, the element as a
JSON pointer (``/elements/2/x``) and what is wrong, before anything is sent.
"""

from __future__ import annotations

import base64
import binascii
import csv
import json
import math
import os
import re
from typing import Any, Callable, Dict, List, Mapping, Optional

from .errors import FontError, InputError, LabelFileError
from .images import DITHERS, load_bitmap
from .label import (MAX_COORDINATE, SYMBOLOGIES, Barcode, Box, Element, Image,
                    Label, Line, QrCode, Text, TrueTypeText, dots_from_mm,
                    round_half_up)

_FIELD = re.compile(r"\{\{\s*([A-Za-z_][A-Za-z0-9_.-]*)\s*\}\}")
_INTEGER_TEXT = re.compile(r"-?[0-9]{1,10}")
# Command lines hold at most 299 characters; text is kept well inside.
_MAX_TEXT_BYTES = 200
_ELEMENT_TYPES = "line, box, text, ttf, barcode, qr, image"


def _pointer_token(key: str) -> str:
    return key.replace("~", "~0").replace("/", "~1")


def fill_fields(document: Any, values: Mapping[str, str],
                source: str = "label") -> Any:
    """A copy of ``document`` with every ``{{NAME}}`` in its strings
    replaced by ``values[NAME]``; :class:`LabelFileError` names a field
    without a value and where it is."""
    def fill(node: Any, pointer: str) -> Any:
        if isinstance(node, str):
            def value(match: "re.Match[str]") -> str:
                name = match.group(1)
                if name not in values:
                    raise LabelFileError(
                        f"{source}: {pointer or '/'}: field {{{{{name}}}}} "
                        f"has no value; give it in the values or as a CSV "
                        f"column {name}")
                return str(values[name])
            return _FIELD.sub(value, node)
        if isinstance(node, dict):
            return {key: fill(item, f"{pointer}/{_pointer_token(key)}")
                    for key, item in node.items()}
        if isinstance(node, list):
            return [fill(item, f"{pointer}/{index}")
                    for index, item in enumerate(node)]
        return node
    return fill(document, "")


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
            if value != math.floor(value):
                self.fail(key, "must be a whole number")
            value = int(value)
        elif isinstance(value, str):
            if not _INTEGER_TEXT.fullmatch(value):
                self.fail(key, f'must be a whole number, not "{value}"')
            value = int(value)
        elif not isinstance(value, int):
            self.fail(key, "must be a whole number")
        if not low <= value <= high:
            self.fail(key, f"must be a whole number from {low} to {high}, "
                           f"not {value}")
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
        if len(text.encode("utf-8")) > _MAX_TEXT_BYTES:
            self.fail(key, f"is longer than {_MAX_TEXT_BYTES} bytes")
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


def _line(reader: _Reader, dpi: int, directory: str) -> Element:
    x, y = reader.position()
    length = reader.integer("length", 1, MAX_COORDINATE)
    thickness = reader.integer("thickness", 1, MAX_COORDINATE, 2)
    direction = reader.text("direction", "horizontal")
    if direction not in ("horizontal", "vertical"):
        reader.fail("direction", 'must be "horizontal" or "vertical"')
    return Line(x, y, length, thickness, direction == "vertical")


def _box(reader: _Reader, dpi: int, directory: str) -> Element:
    x, y = reader.position()
    width = reader.integer("width", 1, MAX_COORDINATE)
    height = reader.integer("height", 1, MAX_COORDINATE)
    thickness = reader.integer("thickness", 1, MAX_COORDINATE, 2)
    return reader.made("thickness",
                       lambda: Box(x, y, width, height, thickness))


def _text(reader: _Reader, dpi: int, directory: str) -> Element:
    x, y = reader.position()
    font = reader.text("font", "3")
    scale_x = reader.integer("scale_x", 1, 10, 1)
    scale_y = reader.integer("scale_y", 1, 10, 1)
    gap = reader.integer("gap", 0, 999, 0)
    rotation = reader.rotation()
    text = reader.single_line("text")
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


def _ttf(reader: _Reader, dpi: int, directory: str) -> Element:
    x, y = reader.position()
    font = _font_in(reader.text("font", "DejaVu Sans"), directory)
    in_points, in_dots = reader.has("size_pt"), reader.has("size_dots")
    if in_points and in_dots:
        reader.fail("size_dots", "give size_pt or size_dots, not both")
    if in_dots:
        size = reader.integer("size_dots", 4, 2000)
    else:
        points = reader.number("size_pt", 2, 500) if in_points else 12
        size = round_half_up(points * dpi / 72)
    width = reader.integer("width_dots", 4, 2000, size)
    rotation = reader.rotation()
    text = reader.single_line("text")
    try:
        return reader.made("text", lambda: TrueTypeText(
            x, y, text, font, size, width, rotation))
    except FontError as error:
        reader.fail("font", error.message)


def _barcode(reader: _Reader, dpi: int, directory: str) -> Element:
    x, y = reader.position()
    symbology = reader.text("symbology", "code128")
    narrow = reader.integer("narrow", 1, 10, 2)
    wide = reader.integer("wide", 2, 30, 3 * narrow)
    height = reader.integer("height", 10, 2000, 80)
    rotation = reader.rotation()
    readable = reader.boolean("readable", True)
    data = reader.text("data")
    if symbology not in SYMBOLOGIES:
        reader.fail("symbology", f'"{symbology}" is not one of '
                                 f'{", ".join(SYMBOLOGIES)}')
    return reader.made("data", lambda: Barcode(
        x, y, data, symbology, narrow, wide, height, rotation, readable))


def _qr(reader: _Reader, dpi: int, directory: str) -> Element:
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
        try:
            data = bytes.fromhex(text)
        except ValueError:
            reader.fail(form, "is not an even number of hex digits")
    else:
        try:
            data = base64.b64decode(text, validate=True)
        except (binascii.Error, ValueError):
            reader.fail(form, "is not valid base64")
    return reader.made("data", lambda: QrCode(x, y, data, module, level, mask,
                                              rotation))


def _image(reader: _Reader, dpi: int, directory: str) -> Element:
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
        invert=invert)))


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


def label_from_dict(document: Any, values: Optional[Mapping[str, str]] = None,
                    *, source: str = "label",
                    directory: str = ".") -> Label:
    """A :class:`Label` from a parsed label document (the JSON layout of
    the ``pelu`` tool's label files), its fields filled from ``values``.
    Relative image and font paths are taken from ``directory``."""
    document = fill_fields(document, values or {}, source)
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
            reader.fail("type", f'"{kind}" is not one of {_ELEMENT_TYPES}')
        label.add(read(reader, dpi, directory))
        reader.reject_unknown_keys()
    top.reject_unknown_keys()
    return label


def read_label_document(path: "str | os.PathLike[str]") -> Any:
    """The parsed JSON of a label file; :class:`LabelFileError` when it
    cannot be read or is not JSON."""
    name = os.fspath(path)
    try:
        with open(name, encoding="utf-8") as file:
            return json.load(file)
    except OSError as error:
        raise LabelFileError(
            f"{name}: cannot open the label file: {error.strerror}") from None
    except (json.JSONDecodeError, UnicodeDecodeError) as error:
        raise LabelFileError(f"{name}: not valid JSON: {error}") from None


def load_label(path: "str | os.PathLike[str]",
               values: Optional[Mapping[str, str]] = None) -> Label:
    """Reads a label file into a :class:`Label`, filling its ``{{NAME}}``
    fields from ``values``."""
    name = os.fspath(path)
    return label_from_dict(read_label_document(name), values, source=name,
                           directory=os.path.dirname(os.path.abspath(name)))


def read_csv(path: "str | os.PathLike[str]") -> List[Dict[str, str]]:
    """The rows of a CSV file as dicts, the header row naming the fields.

    Raises :class:`LabelFileError` for an unreadable file, a nameless
    column, a row with another number of fields than the header, or a file
    without rows.
    """
    name = os.fspath(path)
    try:
        with open(name, newline="", encoding="utf-8") as file:
            records = [record for record in csv.reader(file, strict=True)
                       if record]
    except OSError as error:
        raise LabelFileError(
            f"{name}: cannot open the CSV file: {error.strerror}") from None
    except (csv.Error, UnicodeDecodeError) as error:
        raise LabelFileError(f"{name}: not valid CSV: {error}") from None
    if not records:
        raise LabelFileError(f"{name}: no header row naming the fields")
    header = records[0]
    if any(not column for column in header):
        raise LabelFileError(f"{name}: line 1: a column has no name")
    rows = []
    for number, record in enumerate(records[1:], start=2):
        if len(record) != len(header):
            raise LabelFileError(
                f"{name}: row {number} has {len(record)} fields, the header "
                f"{len(header)}")
        rows.append(dict(zip(header, record)))
    if not rows:
        raise LabelFileError(f"{name}: no rows below the header")
    return rows


def load_batch(label_path: "str | os.PathLike[str]",
               csv_path: "str | os.PathLike[str]",
               values: Optional[Mapping[str, str]] = None) -> List[Label]:
    """One label per CSV row, each row's columns filling the fields (over
    ``values``). Every row is checked before any label is returned, so a
    batch is printed whole or not at all; a bad row is named by its row."""
    name = os.fspath(label_path)
    document = read_label_document(name)
    directory = os.path.dirname(os.path.abspath(name))
    labels = []
    for number, row in enumerate(read_csv(csv_path), start=2):
        merged = {**(values or {}), **row}
        labels.append(label_from_dict(
            document, merged, source=f"{name} (CSV row {number})",
            directory=directory))
    return labels

