"""Labels built from Python values: a size in millimetres and elements.

Positions and element sizes are in printer dots from the label's top-left
corner; rotations are in degrees clockwise (0, 90, 180 or 270). Every value
is checked when the element is made and again, through the library, when it
is added to a label; a label's whole command stream is built and checked
before its first byte goes to a printer, so a label that was built prints or
fails only at the printer.
"""

from __future__ import annotations

import ctypes
import math
import os
import re
from dataclasses import dataclass, field
from typing import Any, Callable, List, Optional, Tuple, Union

from . import _native
from .errors import FontError, InputError, PeluError, quoted
from .fonts import find_font, missing_glyph
from .images import Bitmap, ImageSource, beyond_the_label, load_bitmap

MAX_COORDINATE = 99999
# TrueType text holds 1 to this many characters (code points).
MAX_TRUETYPE_CHARACTERS = 256
# Byte-mode capacity of the largest QR code at each level.
QR_CAPACITY = {"L": 2953, "M": 2331, "Q": 1663, "H": 1273}


def round_half_up(value: float) -> int:
    """Rounds halves away from zero, as C's lround does."""
    return int(math.floor(abs(value) + 0.5)) * (1 if value >= 0 else -1)


def dots_from_mm(mm: float, dpi: int) -> int:
    return round_half_up(mm * dpi / 25.4)


def number_text(value: int) -> str:
    """A whole number for a message, cut as any quoted value is."""
    try:
        digits = str(value)
    except ValueError:  # more digits than the interpreter converts
        return "a number of thousands of digits"
    return digits if len(digits) <= 40 else quoted(digits)


def _whole(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise InputError(f"{name} must be a whole number, not "
                         f"{quoted(repr(value))}")
    if not low <= value <= high:
        raise InputError(f"{name} must be a whole number from {low} to "
                         f"{high}, not {number_text(value)}")
    return value


def _text_argument(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise InputError(f"{name} must be a str, not {type(value).__name__}")
    return value


def _one_line(text: str) -> None:
    if "\r" in text or "\n" in text:
        raise InputError("text holds a line break; give one element per "
                         "line")
    if "\0" in text:
        raise InputError("text holds a NUL character")


def _quarter_turns(rotation: Any) -> int:
    degrees = _whole("rotation", rotation, 0, 270)
    if degrees % 90:
        raise InputError(f"rotation must be 0, 90, 180 or 270, not {degrees}")
    return degrees // 90


def _position(x: Any, y: Any) -> None:
    _whole("x", x, 0, MAX_COORDINATE)
    _whole("y", y, 0, MAX_COORDINATE)


def _sent(call: Callable[..., int], *arguments: Any, what: str) -> None:
    # Without the library's code a -1 may be a refusal or a failed send.
    _native.checked(call, *arguments, what=what, fallback_class=PeluError)


class Element:
    """One thing drawn on a label, ``x`` and ``y`` dots from its top-left
    corner."""

    x: int
    y: int

    def draw(self, native: "ctypes.CDLL") -> None:
        """Makes the library calls that send the element."""
        raise NotImplementedError


@dataclass
class Line(Element):
    """A horizontal or vertical line ``length`` dots long."""

    x: int
    y: int
    length: int
    thickness: int = 2
    vertical: bool = False

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        _whole("length", self.length, 1, MAX_COORDINATE)
        _whole("thickness", self.thickness, 1, MAX_COORDINATE)

    def draw(self, native: "ctypes.CDLL") -> None:
        draw = native.DrawVerLine if self.vertical else native.DrawHorLine
        _sent(draw, self.x, self.y, self.length, self.thickness,
              what="cannot draw a line")


@dataclass
class Box(Element):
    """A rectangle's outline, ``thickness`` dots wide, inside its box."""

    x: int
    y: int
    width: int
    height: int
    thickness: int = 2

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        _whole("width", self.width, 1, MAX_COORDINATE)
        _whole("height", self.height, 1, MAX_COORDINATE)
        _whole("thickness", self.thickness, 1, MAX_COORDINATE)
        if 2 * self.thickness > min(self.width, self.height):
            raise InputError(
                "thickness is more than half the box's width or height")

    def draw(self, native: "ctypes.CDLL") -> None:
        inner = self.height - 2 * self.thickness
        right = self.x + self.width - self.thickness
        bottom = self.y + self.height - self.thickness
        for draw, arguments in (
                (native.DrawHorLine, (self.x, self.y, self.width)),
                (native.DrawHorLine, (self.x, bottom, self.width)),
                (native.DrawVerLine, (self.x, self.y + self.thickness, inner)),
                (native.DrawVerLine, (right, self.y + self.thickness, inner))):
            _sent(draw, *arguments, self.thickness, what="cannot draw a box")


_PRINTER_FONT = re.compile(r"[1-8A-H]")


@dataclass
class Text(Element):
    """Text in a font the printer holds (``"1"`` to ``"8"``, or A to H),
    widened ``scale_x`` and heightened ``scale_y`` times. Latin-1 only: use
    :class:`TrueTypeText` for other characters."""

    x: int
    y: int
    text: str
    font: str = "3"
    scale_x: int = 1
    scale_y: int = 1
    gap: int = 0
    rotation: int = 0

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        if not isinstance(self.font, str) or not _PRINTER_FONT.fullmatch(
                self.font):
            raise InputError(
                f"font must be a printer font 1 to 8 (or A to H), not "
                f"{quoted(self.font)}")
        _whole("scale_x", self.scale_x, 1, 10)
        _whole("scale_y", self.scale_y, 1, 10)
        _whole("gap", self.gap, 0, 999)
        self._turns = _quarter_turns(self.rotation)
        _one_line(_text_argument("text", self.text))
        try:
            self._latin1 = self.text.encode("latin-1")
        except UnicodeEncodeError as error:
            raise InputError(
                f"{quoted(self.text[error.start])} is not in Latin-1; printer "
                "fonts hold Latin-1 only, use TrueType text for other "
                "characters") from None

    def draw(self, native: "ctypes.CDLL") -> None:
        _sent(native.InternalFont_TextOut, self.font.encode(), self.x, self.y,
              self.scale_x, self.scale_y, self.gap, str(self._turns).encode(),
              self._latin1, what="cannot draw a text")


@dataclass
class TrueTypeText(Element):
    """Text drawn on the host with a TrueType font file and sent as a
    graphic. Any character the font holds prints: text that is all Latin-1
    goes through the narrow call, other text through the wide one.

    ``font`` is a file path or a fontconfig name such as
    ``"DejaVu Sans:bold"``; ``size`` is the character height in dots and
    ``width`` the character width (the height when not given).
    """

    x: int
    y: int
    text: str
    font: str = "DejaVu Sans"
    size: int = 32
    width: Optional[int] = None
    rotation: int = 0
    font_path: str = field(init=False, default="")

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        _whole("size", self.size, 1, 2000)
        if self.width is None:
            self.width = self.size
        _whole("width", self.width, 1, 2000)
        _quarter_turns(self.rotation)
        _one_line(_text_argument("text", self.text))
        if not self.text:
            raise InputError("TrueType text is empty")
        if len(self.text) > MAX_TRUETYPE_CHARACTERS:
            raise InputError(
                f"text holds {len(self.text)} characters; TrueType text "
                f"holds at most {MAX_TRUETYPE_CHARACTERS}")
        self.font_path = find_font(self.font)
        lacking = missing_glyph(self.font_path, self.text)
        if lacking is not None:
            family, character = lacking
            raise FontError(f'font "{family}" has no glyph for '
                            f"U+{ord(character):04X}")
        self._narrow: Optional[bytes]
        try:
            self._narrow = self.text.encode("latin-1")
        except UnicodeEncodeError:
            self._narrow = None

    @property
    def wide(self) -> bool:
        """Whether the wide call is used (text outside Latin-1)."""
        return self._narrow is None

    def draw(self, native: "ctypes.CDLL") -> None:
        path = os.fsencode(self.font_path)
        what = f"cannot draw text in '{self.font_path}'"
        if self._narrow is not None:
            _native.checked(native.ecTextOutR, self.x, self.y, self.size,
                            path, self._narrow, self.width, self.rotation,
                            what=what, fallback_class=PeluError)
        else:
            _native.checked(native.ecTextOutRW, self.x, self.y, self.size,
                            path, self.text, self.width, self.rotation,
                            what=what, fallback_class=PeluError)


@dataclass(frozen=True)
class Symbology:
    name: str
    printer_code: str
    allowed: "re.Pattern[str]"
    what: str
    # Data this long ends in a check digit, which is checked.
    checked_length: int = 0


def check_digit(digits: str) -> int:
    """The EAN/UPC check digit of ``digits``: weights 3 and 1 from the
    right."""
    total = sum(int(d) * (3 if i % 2 == 0 else 1)
                for i, d in enumerate(reversed(digits)))
    return (10 - total % 10) % 10


def barcode_problem(symbology: "Symbology", data: str) -> Optional[str]:
    """Why ``data`` cannot be drawn in ``symbology``, or None."""
    if not symbology.allowed.fullmatch(data):
        return f"{quoted(data)} does not fit {symbology.name}: " \
               f"{symbology.what}"
    if symbology.checked_length and len(data) == symbology.checked_length:
        right = check_digit(data[:-1])
        if int(data[-1]) != right:
            return (f"{quoted(data)}: wrong check digit for "
                    f"{symbology.name}, the last digit should be {right}")
    return None


SYMBOLOGIES = {s.name: s for s in (
    Symbology("code128", "E", re.compile(r"[\x20-\x7e]{1,80}"),
              "1 to 80 printable ASCII characters"),
    Symbology("code39", "3", re.compile(r"[0-9A-Z \-.$/+%]{1,60}"),
              "digits, capitals, space and -.$/+%"),
    Symbology("code93", "9", re.compile(r"[0-9A-Z \-.$/+%]{1,60}"),
              "digits, capitals, space and -.$/+%"),
    Symbology("ean13", "13", re.compile(r"[0-9]{12,13}"), "12 or 13 digits",
              13),
    Symbology("ean8", "8", re.compile(r"[0-9]{7,8}"), "7 or 8 digits", 8),
    Symbology("upca", "UA", re.compile(r"[0-9]{11,12}"), "11 or 12 digits",
              12),
    Symbology("itf", "2", re.compile(r"[0-9]{1,60}"), "digits"),
    Symbology("codabar", "K", re.compile(r"[A-D][0-9\-$:/.+]{1,60}[A-D]"),
              "start A-D, digits and -$:/.+, stop A-D"),
)}


@dataclass
class Barcode(Element):
    """A one-dimensional barcode, the symbology by name: code128, code39,
    code93, ean13, ean8, upca, itf or codabar."""

    x: int
    y: int
    data: str
    symbology: str = "code128"
    narrow: int = 2
    wide: Optional[int] = None
    height: int = 80
    rotation: int = 0
    readable: bool = True

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        known = SYMBOLOGIES.get(self.symbology)
        if known is None:
            raise InputError(
                f"symbology {quoted(self.symbology)} is not one of "
                f"{', '.join(SYMBOLOGIES)}")
        _whole("narrow", self.narrow, 1, 10)
        if self.wide is None:
            self.wide = 3 * self.narrow
        _whole("wide", self.wide, 2, 30)
        _whole("height", self.height, 10, 2000)
        self._turns = _quarter_turns(self.rotation)
        problem = barcode_problem(known, _text_argument("data", self.data))
        if problem:
            raise InputError(problem)
        self._code = known.printer_code

    def draw(self, native: "ctypes.CDLL") -> None:
        _sent(native.Bar, self._code.encode(), self.x, self.y, self.narrow,
              self.wide, self.height, self._turns, 1 if self.readable else 0,
              self.data.encode("ascii"), what="cannot draw a barcode")


@dataclass
class QrCode(Element):
    """A QR code of ``data``: a str (sent as UTF-8) or bytes, kept exactly,
    NUL bytes included. ``module`` is the size of one module in dots,
    ``level`` the error correction (L, M, Q, H), ``mask`` 0 to 7 or 8 for
    the printer's choice."""

    x: int
    y: int
    data: Union[str, bytes]
    module: int = 4
    level: str = "M"
    mask: int = 8
    rotation: int = 0

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        _whole("module", self.module, 1, 40)
        _whole("mask", self.mask, 0, 8)
        self._turns = _quarter_turns(self.rotation)
        if self.level not in QR_CAPACITY:
            raise InputError(f"level must be L, M, Q or H, not "
                             f"{quoted(repr(self.level))}")
        if isinstance(self.data, str):
            self._bytes = self.data.encode("utf-8")
        elif isinstance(self.data, (bytes, bytearray, memoryview)):
            self._bytes = bytes(self.data)
        else:
            raise InputError(f"QR data must be str or bytes, not "
                             f"{type(self.data).__name__}")
        if not self._bytes:
            raise InputError("QR data is empty")
        if len(self._bytes) > QR_CAPACITY[self.level]:
            raise InputError(
                f"{len(self._bytes)} bytes do not fit one QR code at level "
                f"{self.level} (at most {QR_CAPACITY[self.level]})")

    def draw(self, native: "ctypes.CDLL") -> None:
        # Byte mode (5) of model 2 (2), as the library's short form sends.
        _sent(native.Bar_QRcode, self.x, self.y, 5, 2, self.level.encode(),
              self.mask, self.module, len(self._bytes), self._turns,
              self._bytes, what="cannot draw a QR code")


@dataclass
class Image(Element):
    """A 1-bit image; make one with :meth:`Label.image`."""

    x: int
    y: int
    bitmap: Bitmap

    def __post_init__(self) -> None:
        _position(self.x, self.y)
        if not isinstance(self.bitmap, Bitmap):
            raise InputError("bitmap must be a pelu.Bitmap")

    def draw(self, native: "ctypes.CDLL") -> None:
        _sent(native.Qprint, self.x, self.y, self.bitmap.data,
              self.bitmap.width, self.bitmap.rows,
              what="cannot draw an image")


class Label:
    """A label: its size, printer settings and elements.

    Give the size in millimetres (``width_mm``, ``length_mm``) or in dots
    (``width_dots``, ``length_dots``) at ``dpi`` 203 or 300. ``gap_mm`` is
    the gap between labels, ``heat`` and ``speed`` the printer's darkness
    and speed, ``copies`` how often :meth:`Printer.print` prints it.
    """

    def __init__(self, *, width_mm: Optional[float] = None,
                 length_mm: Optional[float] = None,
                 width_dots: Optional[int] = None,
                 length_dots: Optional[int] = None, dpi: int = 203,
                 gap_mm: int = 3, heat: int = 8, speed: int = 4,
                 copies: int = 1) -> None:
        if dpi not in (203, 300):
            raise InputError(f"dpi must be 203 or 300, not "
                             f"{quoted(repr(dpi))}")
        self.dpi = dpi
        self.width_dots = self._size("width", width_mm, width_dots, 104)
        self.length_dots = self._size("length", length_mm, length_dots, 76)
        self.gap_mm = _whole("gap_mm", gap_mm, 0, 99)
        self.heat = _whole("heat", heat, 0, 30)
        self.speed = _whole("speed", speed, 1, 9)
        self.copies = _whole("copies", copies, 1, 1000)
        self.elements: List[Element] = []

    def _size(self, name: str, mm: Optional[float], dots: Optional[int],
              fallback_mm: float) -> int:
        if mm is not None and dots is not None:
            raise InputError(f"give {name}_mm or {name}_dots, not both")
        if dots is not None:
            return _whole(f"{name}_dots", dots, 20,
                          dots_from_mm(1000, self.dpi))
        if mm is None:
            mm = fallback_mm
        if isinstance(mm, bool) or not isinstance(mm, (int, float)) or not (
                5 <= mm <= 1000):
            raise InputError(f"{name}_mm must be a number from 5 to 1000, "
                             f"not {quoted(repr(mm))}")
        return dots_from_mm(mm, self.dpi)

    @property
    def length_mm(self) -> int:
        """The length the printer is told, in whole millimetres."""
        return round_half_up(self.length_dots * 25.4 / self.dpi)

    @property
    def width_mm(self) -> float:
        return self.width_dots * 25.4 / self.dpi

    def dots(self, mm: float) -> int:
        """Millimetres in this label's dots."""
        return dots_from_mm(mm, self.dpi)

    def add(self, element: Element) -> "Label":
        """Appends an element; returns the label, so calls chain.

        The element is checked against the label's size and through the
        library at once: a refused element is never added."""
        if not isinstance(element, Element):
            raise InputError(f"not a label element: "
                             f"{type(element).__name__}")
        problem = self.placement_problem(element)
        if problem:
            raise InputError(problem[1])
        _native.rendered(element.draw, self.dpi)
        self.elements.append(element)
        return self

    def placement_problem(self, element: Element) -> Optional[Tuple[str, str]]:
        """Why ``element`` does not lie on this label, as the key at fault
        (``"x"``, ``"y"`` or ``"file"``) and the message; None when it
        does."""
        if element.x >= self.width_dots:
            return "x", (f"{element.x} lies beyond the label's width of "
                         f"{self.width_dots} dots")
        if element.y >= self.length_dots:
            return "y", (f"{element.y} lies beyond the label's length of "
                         f"{self.length_dots} dots")
        if isinstance(element, Image):
            problem = beyond_the_label(element.bitmap.width,
                                       element.bitmap.rows, self.width_dots,
                                       self.length_dots)
            if problem:
                return "file", problem
        return None

    def line(self, x: int, y: int, length: int, thickness: int = 2, *,
             vertical: bool = False) -> "Label":
        return self.add(Line(x, y, length, thickness, vertical))

    def box(self, x: int, y: int, width: int, height: int,
            thickness: int = 2) -> "Label":
        return self.add(Box(x, y, width, height, thickness))

    def text(self, x: int, y: int, text: str, *, font: str = "3",
             scale_x: int = 1, scale_y: int = 1, gap: int = 0,
             rotation: int = 0) -> "Label":
        return self.add(Text(x, y, text, font, scale_x, scale_y, gap,
                             rotation))

    def truetype(self, x: int, y: int, text: str, *,
                 font: str = "DejaVu Sans", size: Optional[int] = None,
                 size_pt: Optional[float] = None, width: Optional[int] = None,
                 rotation: int = 0) -> "Label":
        """TrueType text; ``size`` in dots or ``size_pt`` in points (at the
        label's dpi), 12 points when neither is given."""
        if size is not None and size_pt is not None:
            raise InputError("give size or size_pt, not both")
        if size is None:
            points = 12 if size_pt is None else size_pt
            if isinstance(points, bool) or not isinstance(
                    points, (int, float)) or not 2 <= points <= 500:
                raise InputError(f"size_pt must be a number from 2 to 500, "
                                 f"not {quoted(repr(points))}")
            size = round_half_up(points * self.dpi / 72)
        return self.add(TrueTypeText(x, y, text, font, size, width, rotation))

    def barcode(self, x: int, y: int, data: str, *,
                symbology: str = "code128", narrow: int = 2,
                wide: Optional[int] = None, height: int = 80,
                rotation: int = 0, readable: bool = True) -> "Label":
        return self.add(Barcode(x, y, data, symbology, narrow, wide, height,
                                rotation, readable))

    def qr(self, x: int, y: int, data: Union[str, bytes], *, module: int = 4,
           level: str = "M", mask: int = 8, rotation: int = 0) -> "Label":
        return self.add(QrCode(x, y, data, module, level, mask, rotation))

    def image(self, x: int, y: int, source: ImageSource, *,
              width: Optional[int] = None, height: Optional[int] = None,
              dither: str = "threshold", threshold: int = 128,
              invert: bool = False) -> "Label":
        """An image from a PNG path, a Pillow image or a :class:`Bitmap`,
        scaled to ``width`` and/or ``height`` dots and made 1-bit by a
        threshold or by Floyd-Steinberg dithering (``dither=
        "floyd-steinberg"``). Paths and Pillow images need Pillow. An image
        larger than the label is refused before it is decoded."""
        _position(x, y)
        bitmap = load_bitmap(source, width=width, height=height,
                             dither=dither, threshold=threshold,
                             invert=invert,
                             within=(self.width_dots, self.length_dots))
        return self.add(Image(x, y, bitmap))

    def copies_to_print(self, copies: Optional[int] = None) -> int:
        """``copies`` checked (1 to 1000), or the label's own count."""
        return self.copies if copies is None else _whole("copies", copies,
                                                         1, 1000)

    def stream(self, copies: Optional[int] = None) -> bytes:
        """The label's whole command stream, ``copies`` times (else as
        often as the label says), built and checked through the library
        without sending anything: what :meth:`Printer.print` sends."""
        count = self.copies_to_print(copies)
        for element in self.elements:
            problem = self.placement_problem(element)
            if problem:
                raise InputError(problem[1])
        return _native.rendered(self._draw_copy, self.dpi) * count

    def _draw_copy(self, native: "ctypes.CDLL") -> None:
        _sent(native.setup, self.length_mm, self.heat, self.speed, 0,
              self.gap_mm, 0, what="cannot send the label setup")
        for element in self.elements:
            element.draw(native)
        _sent(native.sendcommand, b"E", what="cannot end the label")

    def __repr__(self) -> str:
        return (f"<pelu.Label {self.width_dots}x{self.length_dots} dots at "
                f"{self.dpi} dpi, {len(self.elements)} elements>")
