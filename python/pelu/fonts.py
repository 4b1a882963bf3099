"""Finding TrueType font files by path or by fontconfig name."""

from __future__ import annotations

import functools
import os
import subprocess

from .errors import FontError

_FONT_SUFFIXES = (".ttf", ".otf", ".ttc")


def _looks_like_path(name: str) -> bool:
    return "/" in name or name.lower().endswith(_FONT_SUFFIXES)


@functools.lru_cache(maxsize=64)
def _fontconfig_match(name: str) -> str:
    # The library's engine reads scalable TrueType outlines only.
    pattern = f"{name}:scalable=true:fontformat=TrueType"
    try:
        found = subprocess.run(
            ["fc-match", "--format=%{file}", pattern], capture_output=True,
            text=True, timeout=30, check=False)
    except FileNotFoundError:
        raise FontError(f"fontconfig's fc-match is not installed; give the "
                        f"font {name!r} as a file path") from None
    path = found.stdout.strip()
    if found.returncode != 0 or not path:
        raise FontError(f"no installed font matches {name!r}")
    return path


def find_font(name: str) -> str:
    """The file of the font ``name``: a path to a .ttf file, or a fontconfig
    name such as ``"DejaVu Sans"`` or ``"DejaVu Sans:bold"``.

    Raises :class:`FontError` when the file does not exist or no installed
    font matches.
    """
    if not isinstance(name, (str, os.PathLike)) or not str(name):
        raise FontError(f"font must be a file path or a font name, not "
                        f"{name!r}")
    text = os.fspath(name)
    if isinstance(name, os.PathLike) or _looks_like_path(text):
        if not os.path.isfile(text):
            raise FontError(f"font file '{text}' does not exist")
        return text
    return _fontconfig_match(text)
