"""1-bit images for the printer, from PNG files or Pillow images."""

from __future__ import annotations

import math
import os
import warnings
from array import array
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional, Union

from .errors import InputError, quoted

if TYPE_CHECKING:  # pragma: no cover
    import PIL.Image

MAX_SIDE = 20000
# Bounds well above any label's image, checked before decoding.
MAX_FILE_BYTES = 64 * 1024 * 1024
MAX_PIXELS = 50_000_000
DITHERS = ("threshold", "floyd-steinberg")


@dataclass(frozen=True)
class Bitmap:
    """A 1-bit image as the printer takes it: ``rows`` rows of
    ``(width + 7) // 8`` bytes, first row on top, most significant bit
    leftmost, a set bit black."""

    width: int
    rows: int
    data: bytes

    def __post_init__(self) -> None:
        for name in ("width", "rows"):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int) or not (
                    1 <= value <= MAX_SIDE):
                raise InputError(f"bitmap {name} must be 1 to {MAX_SIDE}, "
                                 f"not {quoted(repr(value))}")
        if not isinstance(self.data, (bytes, bytearray)):
            raise InputError("bitmap data must be bytes")
        expected = self.rows * self.bytes_per_row
        if len(self.data) != expected:
            raise InputError(
                f"bitmap data holds {len(self.data)} bytes; {self.width} x "
                f"{self.rows} dots take {expected}")
        object.__setattr__(self, "data", bytes(self.data))

    @property
    def bytes_per_row(self) -> int:
        return (self.width + 7) // 8

    def black(self, x: int, y: int) -> bool:
        """Whether the dot at column ``x``, row ``y`` is black."""
        byte = self.data[y * self.bytes_per_row + x // 8]
        return bool(byte & (0x80 >> (x % 8)))


ImageSource = Union[str, "os.PathLike[str]", "PIL.Image.Image", Bitmap]


def _pillow() -> Any:
    try:
        import PIL.Image
        import PIL.ImageOps
    except ImportError:
        raise InputError(
            "images from PNG files or Pillow images need Pillow (Debian: "
            "python3-pil; pip: pillow)") from None
    return PIL


def beyond_the_label(width: int, rows: int, label_width: int,
                     label_length: int) -> Optional[str]:
    """Why an image of ``width`` x ``rows`` dots does not fit the label, or
    None."""
    if width > label_width:
        return (f"the image, {width} x {rows} dots, reaches beyond the "
                f"label's width of {label_width} dots")
    if rows > label_length:
        return (f"the image, {width} x {rows} dots, reaches beyond the "
                f"label's length of {label_length} dots")
    return None


def _path_of(source: Any) -> str:
    try:
        path = os.fsdecode(os.fspath(source))
    except TypeError:
        raise InputError(
            f"an image is a PNG path, a Pillow image or a pelu.Bitmap, not "
            f"{type(source).__name__}") from None
    if "\0" in path:
        raise InputError(f"image path {quoted(path)} holds a NUL")
    return path


def _opened(path: str, pil: Any) -> "PIL.Image.Image":
    """The image file opened for its header; the pixels are not decoded."""
    name = quoted(path)
    try:
        size = os.stat(path).st_size
    except FileNotFoundError:
        raise InputError(f"image {name} does not exist") from None
    except OSError as error:
        raise InputError(f"image {name} cannot be read: "
                         f"{error.strerror}") from None
    if size > MAX_FILE_BYTES:
        raise InputError(f"image {name} is larger than 64 MiB")
    try:
        # Pillow's own warning comes far above the bound checked below.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", pil.Image.DecompressionBombWarning)
            return pil.Image.open(path)
    except pil.Image.DecompressionBombError:
        raise InputError(f"image {name} has more than 50000000 "
                         "pixels") from None
    except OSError as error:
        raise InputError(f"image {name} cannot be read: {error}") from None


def _check_size(image: "PIL.Image.Image", what: str) -> None:
    width, height = image.size
    if width * height > MAX_PIXELS:
        raise InputError(f"{what} has {width} x {height} pixels, more than "
                         "50000000")
    if max(width, height) > MAX_SIDE:
        raise InputError(f"{what} is larger than {MAX_SIDE} pixels")


def _decoded(image: "PIL.Image.Image", what: str,
             pil: Any) -> "PIL.Image.Image":
    try:
        image.load()
        return image
    except (OSError, pil.Image.DecompressionBombError) as error:
        raise InputError(f"{what} cannot be decoded: {error}") from None


def _grey_on_white(image: "PIL.Image.Image", pil: Any) -> "PIL.Image.Image":
    # Transparent parts print as the paper they lie on.
    if image.mode in ("RGBA", "LA", "PA") or "transparency" in image.info:
        rgba = image.convert("RGBA")
        white = pil.Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        return pil.Image.alpha_composite(white, rgba).convert("L")
    return image.convert("L")


def _round(value: float) -> int:
    return int(math.floor(value + 0.5))


def _target_size(width: int, height: int, want_width: Optional[int],
                 want_height: Optional[int]) -> "tuple[int, int]":
    for name, value in (("width", want_width), ("height", want_height)):
        if value is not None and (isinstance(value, bool) or not isinstance(
                value, int) or not 1 <= value <= 8000):
            raise InputError(f"image {name} must be 1 to 8000 dots, "
                             f"not {quoted(repr(value))}")
    if want_width is None and want_height is None:
        return width, height
    if want_width is None:
        return max(1, _round(width * want_height / height)), want_height
    if want_height is None:
        return want_width, max(1, _round(height * want_width / width))
    return want_width, want_height


# The grey levels below are kept in single precision and scaled, thresholded
# and dithered step by step as the pelu tool does, so that a label file
# sends the same image bytes from Python as from the tool.

def _scaled(levels: "array[float]", width: int, height: int,
            target_width: int, target_height: int) -> "array[float]":
    """Area-averaged when shrinking, nearest when growing, so a QR code's
    modules stay sharp."""
    target = array("f", bytes(4 * target_width * target_height))
    step_x, step_y = width / target_width, height / target_height
    columns = []
    for x in range(target_width):
        x0 = int(x * step_x)
        columns.append((x0, min(max(x0 + 1, int((x + 1) * step_x)), width)))
    for y in range(target_height):
        y0 = int(y * step_y)
        y1 = min(max(y0 + 1, int((y + 1) * step_y)), height)
        row = y * target_width
        for x, (x0, x1) in enumerate(columns):
            total = 0.0
            for source_y in range(y0, y1):
                start = source_y * width
                total += sum(levels[start + x0:start + x1])
            target[row + x] = total / ((y1 - y0) * (x1 - x0))
    return target


def _to_bits(levels: "array[float]", width: int, height: int,
             floyd_steinberg: bool, threshold: int, invert: bool) -> bytes:
    stride = (width + 7) // 8
    bits = bytearray(stride * height)
    product = array("f", [0.0])

    def spread(index: int, error: float, share: float) -> None:
        product[0] = error * share
        levels[index] += product[0]

    for y in range(height):
        row = y * width
        last_row = y + 1 >= height
        for x in range(width):
            level = levels[row + x]
            black = level < threshold
            if black != invert:
                bits[y * stride + x // 8] |= 0x80 >> (x % 8)
            if not floyd_steinberg:
                continue
            product[0] = level - (0.0 if black else 255.0)
            error = product[0]
            if x + 1 < width:
                spread(row + x + 1, error, _SEVEN_SIXTEENTHS)
            if last_row:
                continue
            below = row + width + x
            if x > 0:
                spread(below - 1, error, _THREE_SIXTEENTHS)
            spread(below, error, _FIVE_SIXTEENTHS)
            if x + 1 < width:
                spread(below + 1, error, _ONE_SIXTEENTH)
    return bytes(bits)


_SEVEN_SIXTEENTHS, _THREE_SIXTEENTHS = 7 / 16, 3 / 16
_FIVE_SIXTEENTHS, _ONE_SIXTEENTH = 5 / 16, 1 / 16


def load_bitmap(source: ImageSource, *, width: Optional[int] = None,
                height: Optional[int] = None, dither: str = "threshold",
                threshold: int = 128, invert: bool = False,
                within: Optional["tuple[int, int]"] = None) -> Bitmap:
    """A :class:`Bitmap` from a PNG path, a Pillow image or a Bitmap.

    The image is laid over white, turned grey, scaled to ``width`` and/or
    ``height`` dots (the other side keeps the aspect ratio; shrinking
    averages, growing repeats dots so a code's modules stay sharp) and made
    1-bit: grey levels below ``threshold`` print black, or Floyd-Steinberg
    dithering spreads the grey. ``invert`` swaps black and white.

    A file larger than 64 MiB or an image of more than 50,000,000 pixels is
    refused from its header, and so is one that, scaled, would be larger
    than ``within`` (a label's width and length in dots): images are never
    scaled down unless asked.
    """
    if isinstance(source, Bitmap):
        if width is not None or height is not None or invert:
            raise InputError("a Bitmap is sent as it is; scale or invert the "
                             "image before making the Bitmap")
        return source
    if dither not in DITHERS:
        raise InputError(f"dither must be one of {', '.join(DITHERS)}, "
                         f"not {quoted(repr(dither))}")
    if isinstance(threshold, bool) or not isinstance(
            threshold, int) or not 1 <= threshold <= 255:
        raise InputError(f"threshold must be 1 to 255, not "
                         f"{quoted(repr(threshold))}")
    pil = _pillow()
    if isinstance(source, pil.Image.Image):
        return _bitmap_of(source, "the image", pil, width, height, within,
                          dither == "floyd-steinberg", threshold, invert)
    path = _path_of(source)
    with _opened(path, pil) as image:
        return _bitmap_of(image, f"image {quoted(path)}", pil, width, height,
                          within, dither == "floyd-steinberg", threshold,
                          invert)


def _bitmap_of(image: "PIL.Image.Image", what: str, pil: Any,
               width: Optional[int], height: Optional[int],
               within: Optional["tuple[int, int]"], floyd_steinberg: bool,
               threshold: int, invert: bool) -> Bitmap:
    _check_size(image, what)
    target_width, target_height = _target_size(*image.size, width, height)
    if within is not None:
        problem = beyond_the_label(target_width, target_height, *within)
        if problem:
            raise InputError(problem)
    grey = _grey_on_white(_decoded(image, what, pil), pil)
    source_width, source_height = grey.size
    levels = array("f", grey.getdata())
    if (target_width, target_height) != (source_width, source_height):
        levels = _scaled(levels, source_width, source_height, target_width,
                         target_height)
    return Bitmap(target_width, target_height,
                  _to_bits(levels, target_width, target_height,
                           floyd_steinberg, threshold, invert))
