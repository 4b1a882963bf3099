"""Exceptions raised by the pelu package.

Every failure is a :class:`PeluError`. Its subclass says what kind of
problem it is, so a script can tell bad data (fix the label) from a printer
that went away (retry later) from a font that cannot be used.
"""

from __future__ import annotations

from typing import Optional


class PeluError(Exception):
    """A libpelu call failed or was refused.

    ``code`` is the library's error code (``PELU_ERR_...`` in pelu.h), or 0
    when the package itself refused before calling the library; ``message``
    is the sentence that says what went wrong.
    """

    def __init__(self, message: str, code: int = 0) -> None:
        super().__init__(message)
        self.message = message
        self.code = code


class InputError(PeluError, ValueError):
    """Refused input: nothing was sent (text with a line break, a number out
    of range, data a symbology cannot take, a bad label file, ...)."""


class LabelFileError(InputError):
    """A label file, its fields or its CSV rows are wrong; the message names
    the file, the element as a JSON pointer and what to change."""


class TransportError(PeluError, OSError):
    """The printer could not be reached, or a send or read failed."""


class FontError(PeluError):
    """A font file cannot be opened or used, or a glyph cannot be drawn."""


class ResourceError(PeluError):
    """The library ran out of memory or another system resource."""


class LibraryNotFoundError(PeluError, ImportError):
    """libpelu.so.1 could not be loaded."""


# The hundreds of a library code give its kind (PELU_ERR_KIND in pelu.h).
_KIND_CLASSES = {1: InputError, 2: TransportError, 3: FontError,
                 4: ResourceError}


def error_for_code(code: int, message: str,
                   fallback: Optional[type] = None) -> PeluError:
    """The exception for a library code; ``fallback`` when the code is 0
    (a library without an error record, or a path that sets none)."""
    cls = _KIND_CLASSES.get(code // 100) or fallback or PeluError
    return cls(message, code)


# A bad value is quoted this far at most, so a megabyte of data or an
# escape sequence never reaches a terminal whole.
QUOTED_CHARACTERS = 40
_NAMED_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t", '"': '\\"',
                  "\\": "\\\\"}


def _escaped(character: str) -> str:
    if character in _NAMED_ESCAPES:
        return _NAMED_ESCAPES[character]
    if character.isprintable():
        return character
    code = ord(character)
    if code < 0x80:
        return f"\\x{code:02x}"
    return f"\\u{code:04x}" if code <= 0xFFFF else f"\\U{code:08x}"


def shown(text: str) -> str:
    """``text`` for a message without quotes: its first 40 characters,
    control characters and other non-printables escaped, ``…`` when cut."""
    cut = "…" if len(text) > QUOTED_CHARACTERS else ""
    return "".join(_escaped(c) for c in text[:QUOTED_CHARACTERS]) + cut


def quoted(value: object) -> str:
    """``value`` in double quotes for a message, shown as :func:`shown`
    shows it, the ``…`` after the closing quote."""
    text = value if isinstance(value, str) else (
        value.decode("latin-1") if isinstance(value, (bytes, bytearray))
        else str(value))
    cut = "…" if len(text) > QUOTED_CHARACTERS else ""
    return f'"{shown(text[:QUOTED_CHARACTERS])}"{cut}'

