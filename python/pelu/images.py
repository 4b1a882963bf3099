"""1-bit images for the printer, from PNG files or Pillow images."""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Optional, Union

from .errors import InputError

if TYPE_CHECKING:  # pragma: no cover
    import PIL.Image

MAX_SIDE = 20000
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
                                 f"not {value!r}")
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


def _open(source: Any, pil: Any) -> "PIL.Image.Image":
    if isinstance(source, pil.Image.Image):
        return source
    path = os.fspath(source)
    try:
        with pil.Image.open(path) as opened:
            opened.load()
            return opened.copy()
    except FileNotFoundError:
        raise InputError(f"image '{path}' does not exist") from None
    except (OSError, pil.Image.DecompressionBombError) as error:
        raise InputError(f"image '{path}' cannot be read: {error}") from None


def _grey_on_white(image: "PIL.Image.Image", pil: Any) -> "PIL.Image.Image":
    # Transparent parts print as the paper they lie on.
    if image.mode in ("RGBA", "LA", "PA") or "transparency" in image.info:
        rgba = image.convert("RGBA")
        white = pil.Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        return pil.Image.alpha_composite(white, rgba).convert("L")
    return image.convert("L")


def _target_size(width: int, height: int, want_width: Optional[int],
                 want_height: Optional[int]) -> "tuple[int, int]":
    for name, value in (("width", want_width), ("height", want_height)):
        if value is not None and (isinstance(value, bool) or not isinstance(
                value, int) or not 1 <= value <= 8000):
            raise InputError(f"image {name} must be 1 to 8000 dots, "
                             f"not {value!r}")
    if want_width is None and want_height is None:
        return width, height
    if want_width is None:
        return max(1, round(width * want_height / height)), want_height
    if want_height is None:
        return want_width, max(1, round(height * want_width / width))
    return want_width, want_height


def load_bitmap(source: ImageSource, *, width: Optional[int] = None,
                height: Optional[int] = None, dither: str = "threshold",
                threshold: int = 128, invert: bool = False) -> Bitmap:
    """A :class:`Bitmap` from a PNG path, a Pillow image or a Bitmap.

    The image is laid over white, turned grey, scaled to ``width`` and/or
    ``height`` dots (the other side keeps the aspect ratio; shrinking
    averages, growing repeats dots so a code's modules stay sharp) and made
    1-bit: grey levels below ``threshold`` print black, or Floyd-Steinberg
    dithering spreads the grey. ``invert`` swaps black and white.
    """
    if isinstance(source, Bitmap):
        if width is not None or height is not None or invert:
            raise InputError("a Bitmap is sent as it is; scale or invert the "
                             "image before making the Bitmap")
        return source
    if dither not in DITHERS:
        raise InputError(f"dither must be one of {', '.join(DITHERS)}, "
                         f"not {dither!r}")
    if isinstance(threshold, bool) or not isinstance(
            threshold, int) or not 1 <= threshold <= 255:
        raise InputError(f"threshold must be 1 to 255, not {threshold!r}")
    pil = _pillow()
    image = _open(source, pil)
    if max(image.size) > MAX_SIDE:
        raise InputError(f"image is larger than {MAX_SIDE} pixels")
    grey = _grey_on_white(image, pil)
    size = _target_size(grey.width, grey.height, width, height)
    if size != grey.size:
        shrinking = size[0] < grey.width or size[1] < grey.height
        method = (pil.Image.Resampling.BOX if shrinking
                  else pil.Image.Resampling.NEAREST)
        grey = grey.resize(size, method)
    if dither == "floyd-steinberg":
        paper = grey.convert("1", dither=pil.Image.Dither.FLOYDSTEINBERG)
    else:
        paper = grey.point(lambda level: 255 if level >= threshold else 0)
    # In Pillow's 1-bit images a set bit is white; the printer's is black,
    # and the padding bits of each row must stay clear.
    ink = pil.ImageOps.invert(paper.convert("L"))
    if invert:
        ink = pil.ImageOps.invert(ink)
    bits = ink.convert("1", dither=pil.Image.Dither.NONE)
    return Bitmap(bits.width, bits.height, bits.tobytes())
