"""Labels built from Python values: a size and elements, kept by the label
engine.

Positions and element sizes are in printer dots from the label's top-left
corner; rotations are in degrees clockwise (0, 90, 180 or 270). A value
left as ``None`` takes the label format's default. Each element is checked
by the engine when it is added, with the rules of the label file's key of
the same name, and a refused one is not added; a label's whole command
stream is built and checked before its first byte goes to a printer, so a
label that was built prints or fails only at the printer.
"""

from __future__ import annotations

import contextlib
import ctypes
import json
import math
import weakref
from dataclasses import dataclass, fields
from typing import (Any, Callable, ClassVar, Dict, Iterator, List, Optional,
                    Union)

from . import _native
from .errors import InputError, quoted
from .images import ImageSource, add_image

_C_INT_MIN, _C_INT_MAX = -2 ** 31, 2 ** 31 - 1

Handle = int
# Makes a new engine label as a Label's elements start from: its size and
# settings, or its file and field values.
Maker = Callable[["ctypes.CDLL"], Handle]


def c_int(name: str, value: Any) -> int:
    """``value`` as the engine takes a whole number; the engine checks its
    range."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise InputError(f"{name} must be a whole number, not "
                         f"{quoted(repr(value))}")
    if not _C_INT_MIN <= value <= _C_INT_MAX:
        raise InputError(f"{name} must be a whole number within 32 bits, "
                         f"not {_number_text(value)}")
    return value


def _number_text(value: int) -> str:
    try:
        digits = str(value)
    except ValueError:  # more digits than the interpreter converts
        return "a number of thousands of digits"
    return digits if len(digits) <= 40 else quoted(digits)


def _default(name: str, value: Any) -> int:
    # 0 asks the engine for the format's default.
    return 0 if value is None else c_int(name, value)


def c_text(name: str, value: Any, optional: bool = False) -> Optional[bytes]:
    """``value`` as UTF-8 for the engine; None stays None when
    ``optional``."""
    if value is None and optional:
        return None
    if not isinstance(value, str):
        raise InputError(f"{name} must be a str, not {type(value).__name__}")
    if "\0" in value:
        raise InputError(f"{name} holds a NUL character")
    # Lone surrogates go on as they are, for the engine to refuse.
    return value.encode("utf-8", "surrogatepass")


def _flag(value: Any) -> int:
    return 1 if value else 0


class Element:
    """One thing drawn on a label, ``x`` and ``y`` dots from its top-left
    corner."""

    x: int
    y: int

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        """Adds the element to the engine's label; the engine's result."""
        raise NotImplementedError


@dataclass
class Line(Element):
    """A horizontal or vertical line ``length`` dots long."""

    x: int
    y: int
    length: int
    thickness: Optional[int] = None
    vertical: bool = False

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        return native.pelu_label_add_line(
            label, c_int("x", self.x), c_int("y", self.y),
            c_int("length", self.length),
            _default("thickness", self.thickness), _flag(self.vertical))


@dataclass
class Box(Element):
    """A rectangle's outline, ``thickness`` dots wide, inside its box; with
    ``fill`` the whole rectangle black (then without a thickness)."""

    x: int
    y: int
    width: int
    height: int
    thickness: Optional[int] = None
    fill: bool = False

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        if self.fill:
            return _add_keys(native, label, "box", {
                "x": self.x, "y": self.y, "width": self.width,
                "height": self.height, "thickness": self.thickness,
                "fill": True})
        return native.pelu_label_add_box(
            label, c_int("x", self.x), c_int("y", self.y),
            c_int("width", self.width), c_int("height", self.height),
            _default("thickness", self.thickness))


@dataclass
class Text(Element):
    """Text in a font the printer holds (``"1"`` to ``"8"``, or A to H),
    widened ``scale_x`` and heightened ``scale_y`` times. Latin-1 only: use
    :class:`TrueTypeText` for other characters."""

    x: int
    y: int
    text: str
    font: Optional[str] = None
    scale_x: Optional[int] = None
    scale_y: Optional[int] = None
    gap: int = 0
    rotation: int = 0

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        return native.pelu_label_add_text(
            label, c_int("x", self.x), c_int("y", self.y),
            c_text("text", self.text), c_text("font", self.font, True),
            _default("scale_x", self.scale_x),
            _default("scale_y", self.scale_y), c_int("gap", self.gap),
            c_int("rotation", self.rotation))


@dataclass
class TrueTypeText(Element):
    """Text drawn on the host with a TrueType font and sent as a graphic;
    any character the font holds prints.

    ``font`` is a file path or a fontconfig name such as
    ``"DejaVu Sans:bold"``; the height is ``size`` in dots or ``size_pt``
    in points (12 points when neither is given), ``width`` the character
    width (the height when not given).
    """

    x: int
    y: int
    text: str
    font: Optional[str] = None
    size: Optional[int] = None
    size_pt: Optional[float] = None
    width: Optional[int] = None
    rotation: int = 0

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        return native.pelu_label_add_ttf(
            label, c_int("x", self.x), c_int("y", self.y),
            c_text("text", self.text), c_text("font", self.font, True),
            _default("size", self.size), _points(self.size_pt),
            _default("width", self.width), c_int("rotation", self.rotation))


def _points(value: Any) -> float:
    if value is None:
        return 0.0
    if isinstance(value, bool) or not isinstance(value, (int, float)) or \
            not math.isfinite(value):
        raise InputError(f"size_pt must be a number, not "
                         f"{quoted(repr(value))}")
    return float(value)


@dataclass
class Barcode(Element):
    """A one-dimensional barcode, the symbology by name (see
    :func:`pelu.symbologies`); data with a check digit has it checked."""

    x: int
    y: int
    data: str
    symbology: Optional[str] = None
    narrow: Optional[int] = None
    wide: Optional[int] = None
    height: Optional[int] = None
    rotation: int = 0
    readable: bool = True

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        return native.pelu_label_add_barcode(
            label, c_int("x", self.x), c_int("y", self.y),
            c_text("data", self.data),
            c_text("symbology", self.symbology, True),
            _default("narrow", self.narrow), _default("wide", self.wide),
            _default("height", self.height), c_int("rotation", self.rotation),
            _flag(self.readable))


@dataclass
class QrCode(Element):
    """A QR code of ``data``: a str (sent as UTF-8) or bytes, kept exactly,
    NUL bytes included. ``module`` is the size of one module in dots,
    ``level`` the error correction (L, M, Q, H), ``mask`` 0 to 7, None for
    the printer's choice."""

    x: int
    y: int
    data: Union[str, bytes]
    module: Optional[int] = None
    level: Optional[str] = None
    mask: Optional[int] = None
    rotation: int = 0

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        data = _qr_bytes(self.data)
        # A negative mask leaves it to the printer.
        mask = -1 if self.mask is None else c_int("mask", self.mask)
        return native.pelu_label_add_qr(
            label, c_int("x", self.x), c_int("y", self.y), data, len(data),
            _default("module", self.module),
            c_text("level", self.level, True), mask,
            c_int("rotation", self.rotation))


def _qr_bytes(data: Any) -> bytes:
    if isinstance(data, str):
        return data.encode("utf-8", "surrogatepass")
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data)
    raise InputError(f"QR data must be str or bytes, not "
                     f"{type(data).__name__}")


@dataclass
class Image(Element):
    """An image: a PNG path or PNG bytes, a Pillow image or a
    :class:`Bitmap`, scaled to ``width`` and/or ``height`` dots and made
    1-bit by a threshold or by Floyd-Steinberg dithering."""

    x: int
    y: int
    source: ImageSource
    width: Optional[int] = None
    height: Optional[int] = None
    dither: str = "threshold"
    threshold: Optional[int] = None
    invert: bool = False

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        return add_image(
            native, label, c_int("x", self.x), c_int("y", self.y),
            self.source, _default("width", self.width),
            _default("height", self.height), self.dither,
            _default("threshold", self.threshold), _flag(self.invert))


def _add_keys(native: "ctypes.CDLL", label: Handle, kind: str,
              keys: dict) -> int:
    """Adds the element of type ``kind`` with the label-file ``keys`` that
    are not None."""
    element = {"type": kind}
    element.update({key: value for key, value in keys.items()
                    if value is not None})
    try:
        text = json.dumps(element, ensure_ascii=False)
    except (TypeError, ValueError) as error:
        raise InputError(f"{kind}: {error}") from None
    return native.pelu_label_add_element(
        label, text.encode("utf-8", "surrogatepass"))


class KeyedElement(Element):
    """An element given as its label-file keys: each dataclass field is the
    key of the same name, left out when None. Subclasses set ``type``."""

    type: ClassVar[str] = ""

    def keys(self) -> dict:
        """The element as a label file holds it."""
        element = {"type": self.type}
        for field in fields(self):  # type: ignore[arg-type]
            value = getattr(self, field.name)
            if value is not None:
                element[field.name] = value
        return element

    def add_to(self, native: "ctypes.CDLL", label: Handle) -> int:
        keys = self.keys()
        return _add_keys(native, label, keys.pop("type"), keys)


@dataclass
class Ellipse(KeyedElement):
    """An ellipse inside ``width`` x ``height`` dots, its ring
    ``thickness`` dots wide, or filled; drawn on the host, sent as a
    graphic."""

    type: ClassVar[str] = "ellipse"
    x: int
    y: int
    width: int
    height: int
    thickness: Optional[int] = None
    fill: Optional[bool] = None


@dataclass
class Circle(KeyedElement):
    """A circle ``diameter`` dots across, as :class:`Ellipse`."""

    type: ClassVar[str] = "circle"
    x: int
    y: int
    diameter: int
    thickness: Optional[int] = None
    fill: Optional[bool] = None


@dataclass
class Code(KeyedElement):
    """A 2-D or GS1 code drawn on the host and sent as an image: DataMatrix,
    PDF417, Aztec, MaxiCode, GS1-128, GS1 DataBar, ... (the label file's
    ``code`` element). The options other than ``module`` and ``rotation``
    belong to some symbologies only; see the label format."""

    type: ClassVar[str] = "code"
    x: int
    y: int
    symbology: str
    data: str
    module: Optional[int] = None
    rotation: Optional[int] = None
    height: Optional[int] = None
    size: Optional[str] = None
    shape: Optional[str] = None
    columns: Optional[int] = None
    security: Optional[int] = None
    layers: Optional[int] = None
    compact: Optional[bool] = None
    ecc_percent: Optional[int] = None
    mode: Optional[int] = None


@dataclass
class TextBox(KeyedElement):
    """Paragraphs wrapped in a box of ``width`` x ``height`` dots, shaped
    for their scripts, ordered right to left where they read so, and drawn
    on the host; ``"\\n"`` starts a paragraph.

    ``align`` is ``"left"``, ``"center"``, ``"right"`` or ``"justify"``
    (None: each paragraph's start side), ``valign`` ``"top"``,
    ``"middle"`` or ``"bottom"``. With ``fit`` the size shrinks until the
    text fits, down to ``min_size_pt``/``min_size_dots``; text that does
    not fit is refused. ``missing_glyphs="warn"`` draws characters no font
    has as empty boxes and puts a message in ``Label.warnings``.
    """

    type: ClassVar[str] = "textbox"

    x: int
    y: int
    width: int
    height: int
    text: str
    font: Optional[str] = None
    size_pt: Optional[float] = None
    size_dots: Optional[int] = None
    align: Optional[str] = None
    valign: Optional[str] = None
    line_spacing: Optional[float] = None
    fit: Optional[bool] = None
    min_size_pt: Optional[float] = None
    min_size_dots: Optional[int] = None
    missing_glyphs: Optional[str] = None
    rotation: Optional[int] = None
    reverse: Optional[bool] = None


class _Owned:
    """An engine label the Label frees when it is collected."""

    def __init__(self, handle: Handle) -> None:
        self.handle = handle
        weakref.finalize(self, _free_label, handle)


class _Borrowed:
    """An engine label another object owns (a batch's row), kept alive by
    holding it."""

    def __init__(self, handle: Handle, owner: object) -> None:
        self.handle = handle
        self.owner = owner


def _free_label(handle: Handle) -> None:
    with _native.calls_lock:
        _native.engine().pelu_label_free(handle)


def made(native: "ctypes.CDLL", make: Maker,
         setup: Callable[[Handle], None]) -> Handle:
    """A new engine label from ``make``, given ``setup``; freed again when
    the setup is refused."""
    handle = make(native)
    try:
        setup(handle)
    except BaseException:
        native.pelu_label_free(handle)
        raise
    return handle


@dataclass(frozen=True)
class CounterEnd:
    """Where a counter stopped: the last value used, as a number and as
    printed ("000042"), and the value the next run starts with."""

    last: int
    text: str
    next: int


@dataclass(frozen=True)
class Preview:
    """A label rendered as pelu-emu shows it: the PNG's bytes, the
    renderer's report, each element's box ``(x, y, width, height)`` in
    dots (None for one drawn nowhere), and the warnings: the label's, then
    printer-font text, TrueType text and barcodes running past the edge as
    the renderer draws them."""

    png: bytes
    report: dict
    boxes: List[Optional[tuple]]
    warnings: List[str]


class Label:
    """A label: its size, printer settings and elements.

    Give the size in millimetres (``width_mm``, ``length_mm``), in dots
    (``width_dots``, ``length_dots``) or as ``stock`` by name (``"4x6"``,
    ``"62x29mm"``; see :func:`pelu.stock_sizes`) at ``dpi`` 203 or 300. ``gap_mm`` is
    the gap between labels, ``heat`` and ``speed`` the printer's darkness
    and speed, ``copies`` how often :meth:`Printer.print` prints it. What
    is left out takes the label format's default, as in a label file.
    """

    def __init__(self, *, width_mm: Optional[float] = None,
                 length_mm: Optional[float] = None,
                 width_dots: Optional[int] = None,
                 length_dots: Optional[int] = None,
                 dpi: Optional[int] = None,
                 gap_mm: Optional[int] = None, heat: Optional[int] = None,
                 speed: Optional[int] = None,
                 copies: Optional[int] = None,
                 stock: Optional[str] = None) -> None:
        for name, mm, dots in (("width", width_mm, width_dots),
                               ("length", length_mm, length_dots)):
            if mm is not None and dots is not None:
                raise InputError(f"give {name}_mm or {name}_dots, not both")
        sizes = (dpi, width_mm, length_mm, width_dots, length_dots, stock)
        settings = (("gap_mm", gap_mm), ("heat", heat), ("speed", speed),
                    ("copies", copies))

        def make(native: "ctypes.CDLL") -> Handle:
            return made(native, lambda n: _sized(n, *sizes),
                        lambda handle: _set(native, handle, settings))
        self._start(make)

    def _start(self, make: Maker,
               handle: Optional[Union[_Owned, _Borrowed]] = None) -> None:
        self._make = make
        with _native.engine_calls() as native:
            self._engine = handle or _Owned(make(native))
        self.elements: List[Element] = []
        self._held: List[Element] = []

    @classmethod
    def _from_engine(cls, make: Maker,
                    handle: Optional[Union[_Owned, _Borrowed]] = None
                    ) -> "Label":
        """A Label on an engine label that ``make`` makes (or on
        ``handle``, made already); ``make`` makes it again when the
        elements are changed by hand."""
        label = cls.__new__(cls)
        label._start(make, handle)
        return label

    # -- the engine's values -------------------------------------------
    def _value(self, call: str) -> int:
        with _native.engine_calls() as native:
            handle = self._handle(native)
            _native.clear_errors()
            value = getattr(native, call)(handle)
            if value == -1:
                raise _native.engine_failure()
            return value

    @property
    def dpi(self) -> int:
        return self._value("pelu_label_dpi")

    @property
    def width_dots(self) -> int:
        return self._value("pelu_label_width_dots")

    @property
    def length_dots(self) -> int:
        return self._value("pelu_label_length_dots")

    @property
    def copies(self) -> int:
        return self._value("pelu_label_copies")

    @property
    def element_count(self) -> int:
        return self._value("pelu_label_element_count")

    @property
    def counters(self) -> Dict[str, "CounterEnd"]:
        """Where the label's counters stopped: for each the last value its
        labels used and the start of the next run (for a batch's last
        row, where the batch stopped)."""
        with _native.engine_calls() as native:
            handle = self._handle(native)
            _native.clear_errors()
            count = native.pelu_label_counter_count(handle)
            if count == -1:
                raise _native.engine_failure()
            ends = {}
            for index in range(count):
                name, text = ctypes.c_char_p(), ctypes.c_char_p()
                last, following = ctypes.c_longlong(), ctypes.c_longlong()
                _native.engine_call(native.pelu_label_counter_end, handle,
                                    index, ctypes.byref(name),
                                    ctypes.byref(last), ctypes.byref(text),
                                    ctypes.byref(following))
                ends[name.value.decode()] = CounterEnd(
                    last.value, text.value.decode(), following.value)
            return ends

    @property
    def warnings(self) -> List[str]:
        """What the label prints but may not look as meant, one message
        per element at fault (an element running past the edge)."""
        with _native.engine_calls() as native:
            handle = self._handle(native)
            _native.clear_errors()
            count = native.pelu_label_warning_count(handle)
            if count == -1:
                raise _native.engine_failure()
            return [native.pelu_label_warning(handle, index).decode(
                "utf-8", "replace") for index in range(count)]

    def dots(self, mm: float) -> int:
        """Millimetres in this label's dots, rounded half away from 0."""
        exact = mm * self.dpi / 25.4
        return int(math.copysign(math.floor(abs(exact) + 0.5), exact))

    # -- elements --------------------------------------------------------
    def add(self, element: Element) -> "Label":
        """Appends an element; returns the label, so calls chain.

        The engine checks the element at once, against the label's size
        too: a refused element is never added."""
        if not isinstance(element, Element):
            raise InputError(f"not a label element: "
                             f"{type(element).__name__}")
        with _native.engine_calls() as native:
            _native.engine_call(element.add_to, native, self._handle(native))
            self.elements.append(element)
            self._held.append(element)
        return self

    def _handle(self, native: "ctypes.CDLL") -> Handle:
        """The engine's label, made again first when ``elements`` was
        changed by hand since the engine last saw it."""
        if [id(e) for e in self.elements] != [id(e) for e in self._held]:
            elements = list(self.elements)

            def add_all(handle: Handle) -> None:
                for element in elements:
                    if not isinstance(element, Element):
                        raise InputError(f"not a label element: "
                                         f"{type(element).__name__}")
                    _native.engine_call(element.add_to, native, handle)
            self._engine = _Owned(made(native, self._make, add_all))
            self._held = elements
        return self._engine.handle

    def line(self, x: int, y: int, length: int,
             thickness: Optional[int] = None, *,
             vertical: bool = False) -> "Label":
        return self.add(Line(x, y, length, thickness, vertical))

    def box(self, x: int, y: int, width: int, height: int,
            thickness: Optional[int] = None, *,
            fill: bool = False) -> "Label":
        return self.add(Box(x, y, width, height, thickness, fill))

    def ellipse(self, x: int, y: int, width: int, height: int,
                thickness: Optional[int] = None, *,
                fill: bool = False) -> "Label":
        return self.add(Ellipse(x, y, width, height, thickness, fill or None))

    def circle(self, x: int, y: int, diameter: int,
               thickness: Optional[int] = None, *,
               fill: bool = False) -> "Label":
        return self.add(Circle(x, y, diameter, thickness, fill or None))

    def text(self, x: int, y: int, text: str, *, font: Optional[str] = None,
             scale_x: Optional[int] = None, scale_y: Optional[int] = None,
             gap: int = 0, rotation: int = 0) -> "Label":
        return self.add(Text(x, y, text, font, scale_x, scale_y, gap,
                             rotation))

    def truetype(self, x: int, y: int, text: str, *,
                 font: Optional[str] = None, size: Optional[int] = None,
                 size_pt: Optional[float] = None, width: Optional[int] = None,
                 rotation: int = 0) -> "Label":
        """TrueType text; ``size`` in dots or ``size_pt`` in points (at the
        label's dpi), 12 points when neither is given."""
        return self.add(TrueTypeText(x, y, text, font, size, size_pt, width,
                                     rotation))

    def barcode(self, x: int, y: int, data: str, *,
                symbology: Optional[str] = None,
                narrow: Optional[int] = None, wide: Optional[int] = None,
                height: Optional[int] = None, rotation: int = 0,
                readable: bool = True) -> "Label":
        return self.add(Barcode(x, y, data, symbology, narrow, wide, height,
                                rotation, readable))

    def qr(self, x: int, y: int, data: Union[str, bytes], *,
           module: Optional[int] = None, level: Optional[str] = None,
           mask: Optional[int] = None, rotation: int = 0) -> "Label":
        return self.add(QrCode(x, y, data, module, level, mask, rotation))

    def image(self, x: int, y: int, source: ImageSource, *,
              width: Optional[int] = None, height: Optional[int] = None,
              dither: str = "threshold", threshold: Optional[int] = None,
              invert: bool = False) -> "Label":
        """An image from a PNG path or PNG bytes, a Pillow image or a
        :class:`Bitmap`, scaled to ``width`` and/or ``height`` dots and
        made 1-bit by a threshold or by Floyd-Steinberg dithering
        (``dither="floyd-steinberg"``). Images PNG does not cover need
        Pillow. An image larger than the label is refused before it is
        decoded."""
        return self.add(Image(x, y, source, width, height, dither, threshold,
                              invert))

    # -- output -----------------------------------------------------------
    def stream(self, copies: Optional[int] = None) -> bytes:
        """The label's whole command stream, ``copies`` times (else as
        often as the label says), built and checked by the engine without
        sending anything: what :meth:`Printer.print` sends."""
        with _native.engine_calls() as native, self._copies_for(native,
                                                               copies):
            data = ctypes.c_void_p()
            length = ctypes.c_size_t()
            _native.engine_call(native.pelu_label_bytes_alloc,
                                self._handle(native), ctypes.byref(data),
                                ctypes.byref(length))
            try:
                return ctypes.string_at(data, length.value)
            finally:
                native.pelu_label_free_bytes(data)

    @contextlib.contextmanager
    def _copies_for(self, native: "ctypes.CDLL",
                    copies: Optional[int]) -> Iterator[None]:
        """While the block runs, the label prints ``copies`` times (its own
        count when None). Call with the call lock held."""
        if copies is None:
            yield
            return
        count = c_int("copies", copies)
        handle = self._handle(native)
        _native.engine_call(native.pelu_label_check, handle)
        own = native.pelu_label_copies(handle)
        _native.engine_call(native.pelu_label_set_copies, handle, count)
        try:
            yield
        finally:
            native.pelu_label_set_copies(handle, own)

    def _send_through(self, native: "ctypes.CDLL", printer: int,
                     uri: str, copies: Optional[int]) -> None:
        """Builds the label whole and sends it through the printer record.
        Call with the call lock held."""
        with self._copies_for(native, copies):
            _native.engine_call(native.pelu_label_print, self._handle(native),
                                printer, sending=uri)

    def preview(self) -> Preview:
        """The first copy rendered offline by the emulator's renderer,
        exactly as pelu-emu shows it."""
        with _native.engine_calls() as native:
            handle = self._handle(native)
            preview = _native.engine_handle(native.pelu_label_render, handle)
            try:
                return _preview_of(native, preview,
                                   native.pelu_label_element_count(handle))
            finally:
                native.pelu_label_preview_free(preview)

    def __repr__(self) -> str:
        try:
            return (f"<pelu.Label {self.width_dots}x{self.length_dots} dots "
                    f"at {self.dpi} dpi, {self.element_count} elements>")
        except InputError as error:
            return f"<pelu.Label that does not check: {error}>"


def _sized(native: "ctypes.CDLL", dpi: Any, width_mm: Any, length_mm: Any,
           width_dots: Any, length_dots: Any, stock: Any) -> Handle:
    """A new engine label of the size given, each side in mm or in dots or
    left out: the engine reads the size as a label file's, with its
    defaults and checks, and makes the label of that many dots."""
    given = {key: value for key, value in (
        ("dpi", dpi), ("width_mm", width_mm), ("length_mm", length_mm),
        ("width_dots", width_dots), ("length_dots", length_dots),
        ("stock", stock))
        if value is not None}
    try:
        text = json.dumps({**given, "elements": []}, allow_nan=False)
    except (TypeError, ValueError):
        raise InputError(f"a label's size is given in numbers, not "
                         f"{quoted(repr(given))}") from None
    encoded = text.encode()
    sized = _native.engine_handle(native.pelu_label_read_string, encoded,
                                  len(encoded), None, None)
    try:
        _native.engine_call(native.pelu_label_check, sized)
        return _native.engine_handle(
            native.pelu_label_new, native.pelu_label_dpi(sized),
            native.pelu_label_width_dots(sized),
            native.pelu_label_length_dots(sized))
    finally:
        native.pelu_label_free(sized)


def _set(native: "ctypes.CDLL", handle: Handle, settings: tuple) -> None:
    for name, value in settings:
        if value is not None:
            _native.engine_call(getattr(native, f"pelu_label_set_{name}"),
                                handle, c_int(name, value))


def _preview_of(native: "ctypes.CDLL", preview: int, count: int) -> Preview:
    length = ctypes.c_size_t()
    png = native.pelu_label_preview_png(preview, ctypes.byref(length))
    report = json.loads(native.pelu_label_preview_report(preview))
    warnings = [native.pelu_label_preview_warning(preview, index).decode(
        "utf-8", "replace")
        for index in range(native.pelu_label_preview_warning_count(preview))]
    return Preview(ctypes.string_at(png, length.value), report,
                   list(_boxes(native, preview, count)), warnings)


def _boxes(native: "ctypes.CDLL", preview: int,
           count: int) -> Iterator[Optional[tuple]]:
    for index in range(count):
        box = [ctypes.c_int() for _ in range(4)]
        found = native.pelu_label_preview_box(
            preview, index, *(ctypes.byref(value) for value in box))
        yield tuple(value.value for value in box) if found == 0 else None


def symbologies() -> List[str]:
    """The names of the barcode symbologies, as label files give them."""
    with _native.engine_calls() as native:
        names = []
        while (name := native.pelu_label_symbology_name(len(names))):
            names.append(name.decode())
        return names


@dataclass(frozen=True)
class StockSize:
    """Label stock a label file may name in ``"stock"``: width across the
    printer and length along the feed, in mm."""

    name: str
    width_mm: float
    length_mm: float
    description: str


def stock_sizes() -> List[StockSize]:
    """The label stock the engine knows by name, as ``pelu stock`` lists
    it."""
    with _native.engine_calls() as native:
        return [StockSize(native.pelu_label_stock_name(index).decode(),
                          native.pelu_label_stock_width_mm(index),
                          native.pelu_label_stock_length_mm(index),
                          native.pelu_label_stock_description(index).decode())
                for index in range(native.pelu_label_stock_count())]
