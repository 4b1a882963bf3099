"""Images handed to the label engine: PNG files and PNG bytes as they are,
Pillow images as grey pixels or PNG bytes, 1-bit bitmaps as their bits.
The engine scales, thresholds or dithers them, as for a label file."""

from __future__ import annotations

import ctypes
import io
import os
import sys
import warnings
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Union

from . import _native
from .errors import InputError, quoted

if TYPE_CHECKING:  # pragma: no cover
    import PIL.Image

_PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# The dither names of label files and the engine's numbers for them.
DITHERS = {"threshold": 0, "floyd-steinberg": 1}
# Modes PNG stores as they are; Pillow converts the others.
_PNG_MODES = {"1", "L", "LA", "P", "RGB", "RGBA", "I;16"}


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
            if isinstance(value, bool) or not isinstance(value, int) or \
                    value < 1:
                raise InputError(f"bitmap {name} must be a whole number "
                                 f"above 0, not {quoted(repr(value))}")
        if not isinstance(self.data, (bytes, bytearray)):
            raise InputError("bitmap data must be bytes")
        # The engine reads this many bytes: no more may be claimed.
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


ImageSource = Union[str, "os.PathLike[str]", bytes, "PIL.Image.Image",
                    Bitmap]


def add_image(native: "ctypes.CDLL", label: int, x: int, y: int,
              source: Any, width: int, height: int, dither: str,
              threshold: int, invert: int) -> int:
    """Adds the image to the engine's label; the engine's result."""
    if isinstance(source, Bitmap):
        if width or height or invert:
            raise InputError("a Bitmap is sent as it is; scale or invert the "
                             "image before making the Bitmap")
        return native.pelu_label_add_bitmap(label, x, y, source.data,
                                            source.width, source.rows)
    if dither not in DITHERS:
        raise InputError(f'dither must be "threshold" or "floyd-steinberg", '
                         f"not {quoted(repr(dither))}")
    options = (width, height, DITHERS[dither], threshold, invert)
    if isinstance(source, (bytes, bytearray, memoryview)):
        png = bytes(source)
        return native.pelu_label_add_image_png(label, x, y, png, len(png),
                                               *options)
    if _is_pillow_image(source):
        return _add_pillow_image(native, label, x, y, source, options)
    path = _path_of(source)
    if not _is_png(path) and _pillow_or_none() is not None:
        return _add_pillow_file(native, label, x, y, path, options)
    # A PNG, or a file the engine says why it cannot take.
    return native.pelu_label_add_image_file(label, x, y, os.fsencode(path),
                                            *options)


def _path_of(source: Any) -> str:
    try:
        path = os.fsdecode(os.fspath(source))
    except TypeError:
        raise InputError(
            f"an image is a path, PNG bytes, a Pillow image or a "
            f"pelu.Bitmap, not {type(source).__name__}") from None
    if "\0" in path:
        raise InputError(f"image path {quoted(path)} holds a NUL")
    return path


def _is_png(path: str) -> bool:
    try:
        with open(path, "rb") as file:
            return file.read(len(_PNG_SIGNATURE)) == _PNG_SIGNATURE
    except OSError:
        return True  # the engine names the trouble


def _is_pillow_image(source: Any) -> bool:
    # Without Pillow imported no object can be one of its images.
    module = sys.modules.get("PIL.Image")
    return module is not None and isinstance(source, module.Image)


def _pillow_or_none() -> Any:
    try:
        import PIL.Image
    except ImportError:
        return None
    return PIL


def _add_pillow_file(native: "ctypes.CDLL", label: int, x: int, y: int,
                     path: str, options: tuple) -> int:
    """An image file other than PNG, read by Pillow within the engine's
    bounds for image files, checked before its pixels are decoded."""
    pil = _pillow_or_none()
    name = quoted(path)
    try:
        largest = _native.limit("image_file_bytes")
        if os.stat(path).st_size > largest:
            raise InputError(f"image {name} is larger than {largest} bytes")
        # The bound below comes before Pillow's own warning.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", pil.Image.DecompressionBombWarning)
            with pil.Image.open(path) as image:
                most = _native.limit("image_pixels")
                if image.width * image.height > most:
                    raise InputError(f"image {name} has {image.width} x "
                                     f"{image.height} pixels, more than "
                                     f"{most}")
                image.load()
                return _add_pillow_image(native, label, x, y, image, options)
    except (OSError, pil.Image.DecompressionBombError) as error:
        raise InputError(f"image {name} cannot be read: {error}") from None


def _add_pillow_image(native: "ctypes.CDLL", label: int, x: int, y: int,
                      image: "PIL.Image.Image", options: tuple) -> int:
    """Grey images go as their pixels; any other as PNG bytes, so the
    engine lays transparency over white and greys colour as it does for a
    PNG file."""
    if image.mode == "L" and "transparency" not in image.info:
        pixels = image.tobytes()
        return native.pelu_label_add_image_grey(
            label, x, y, pixels, image.width, image.height, image.width,
            *options)
    if image.mode not in _PNG_MODES:
        image = image.convert("RGBA")
    encoded = io.BytesIO()
    # Uncompressed: the bytes only travel to the engine in memory.
    image.save(encoded, format="PNG", compress_level=0)
    png = encoded.getvalue()
    return native.pelu_label_add_image_png(label, x, y, png, len(png),
                                           *options)
