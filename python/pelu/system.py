"""What the machine offers labels: its installed fonts."""

import os
from typing import List, NamedTuple, Optional, Tuple

from . import _native


class Font(NamedTuple):
    """An installed font with TrueType or CFF outlines, as fontconfig
    offers it, and the scripts its character map covers ("latin",
    "greek", ...; see :func:`font_scripts`)."""
    family: str
    style: str
    file: str
    scripts: Tuple[str, ...]


def _text(raw: Optional[bytes]) -> str:
    # Names and paths are the system's bytes; a path keeps them as the
    # file system does.
    return os.fsdecode(raw or b"")


def fonts(script: Optional[str] = None,
          family: Optional[str] = None) -> List[Font]:
    """The installed fonts, sorted by family, style and file; only those
    covering ``script`` and whose family holds ``family`` (in any case)
    when given."""
    with _native.engine_calls() as native:
        handle = _native.engine_handle(native.pelu_label_fonts_list)
        try:
            listed = [
                Font(_text(native.pelu_label_fonts_family(handle, i)),
                     _text(native.pelu_label_fonts_style(handle, i)),
                     _text(native.pelu_label_fonts_file(handle, i)),
                     tuple(_text(native.pelu_label_fonts_scripts(
                         handle, i)).split()))
                for i in range(native.pelu_label_fonts_count(handle))]
        finally:
            native.pelu_label_fonts_free(handle)
    return [font for font in listed
            if (script is None or script in font.scripts) and
            (family is None or family.lower() in font.family.lower())]


def font_scripts() -> List[str]:
    """The names of the scripts that :func:`fonts` tells apart."""
    with _native.engine_calls() as native:
        names = []
        while (name := native.pelu_label_font_script_name(len(names))):
            names.append(name.decode())
        return names
