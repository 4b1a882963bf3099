"""Finding TrueType font files by path or by fontconfig name, and the
characters a font file draws."""

from __future__ import annotations

import bisect
import functools
import os
import subprocess
from typing import List, Optional, Tuple

from .errors import FontError, quoted

_FONT_SUFFIXES = (".ttf", ".otf", ".ttc")
# fontconfig's generic names stand for whatever font the system prefers.
_GENERIC_FAMILIES = {"sans", "sans-serif", "serif", "mono", "monospace",
                     "system-ui"}
_WAIT_SECONDS = 30


def _looks_like_path(name: str) -> bool:
    return "/" in name or name.lower().endswith(_FONT_SUFFIXES)


def _fontconfig(arguments: List[str],
                name: str) -> "subprocess.CompletedProcess[str]":
    try:
        return subprocess.run(arguments, capture_output=True, text=True,
                              timeout=_WAIT_SECONDS, check=False)
    except FileNotFoundError:
        raise FontError(f"fontconfig's {arguments[0]} is not installed; give "
                        f"the font {quoted(name)} as a file path") from None


def _folded(family: str) -> str:
    return " ".join(family.split()).casefold()


@functools.lru_cache(maxsize=64)
def _fontconfig_match(name: str) -> str:
    # The library's engine reads scalable TrueType outlines only.
    pattern = f"{name}:scalable=true:fontformat=TrueType"
    found = _fontconfig(["fc-match", "--format=%{family}\n%{file}", pattern],
                        name)
    family, _, path = found.stdout.partition("\n")
    if found.returncode != 0 or not path.strip():
        raise FontError(f"no installed font matches {quoted(name)}")
    # fc-match always offers some font; one of another family is not the
    # font that was asked for.
    wanted = {_folded(f) for f in name.split(":")[0].split(",")} - {""}
    offered = {_folded(f) for f in family.split(",")}
    if wanted and not wanted & (offered | _GENERIC_FAMILIES):
        raise FontError(f"no installed font family {quoted(name)}; "
                        f"fontconfig would use {quoted(family)} instead")
    return path.strip()


def find_font(name: str) -> str:
    """The file of the font ``name``: a path to a .ttf file, or a fontconfig
    name such as ``"DejaVu Sans"`` or ``"DejaVu Sans:bold"``.

    Raises :class:`FontError` when the file does not exist or no installed
    font of that family is there.
    """
    if not isinstance(name, (str, os.PathLike)) or not str(name):
        raise FontError(f"font must be a file path or a font name, not "
                        f"{quoted(repr(name))}")
    text = os.fsdecode(os.fspath(name))
    if "\0" in text:
        raise FontError(f"font {quoted(text)} holds a NUL")
    if isinstance(name, os.PathLike) or _looks_like_path(text):
        if not os.path.exists(text):
            raise FontError(f"font file {quoted(text)} does not exist")
        if not os.path.isfile(text):
            raise FontError(f"font file {quoted(text)} is not a file")
        return text
    return _fontconfig_match(text)


@functools.lru_cache(maxsize=64)
def _character_set(path: str) -> Optional[Tuple[str, List[Tuple[int, int]]]]:
    """The family and the sorted character ranges of the font file's first
    face; None when fontconfig cannot read it (the library then says why)."""
    found = _fontconfig(["fc-query", "--index=0",
                         "--format=%{family}\n%{charset}", path], path)
    family, _, charset = found.stdout.partition("\n")
    if found.returncode != 0 or not charset:
        return None
    ranges = []
    for piece in charset.split():
        low, _, high = piece.partition("-")
        ranges.append((int(low, 16), int(high or low, 16)))
    return family.split(",")[0], sorted(ranges)


def missing_glyph(path: str, text: str) -> Optional[Tuple[str, str]]:
    """The font's family and the first character of ``text`` the font file
    at ``path`` has no glyph for, or None."""
    known = _character_set(path)
    if known is None:
        return None
    family, ranges = known
    starts = [low for low, _ in ranges]
    for character in text:
        code = ord(character)
        index = bisect.bisect_right(starts, code) - 1
        if index < 0 or code > ranges[index][1]:
            return family, character
    return None
