"""Loading libpelu.so.1 and declaring the C calls the package uses.

Only the public interface of pelu.h is used. The library is loaded at the
first call, so ``import pelu`` works on a machine without it.
"""

from __future__ import annotations

import contextlib
import ctypes
import functools
import os
import threading
from typing import Callable, Iterator, Optional, Tuple

from .errors import LibraryNotFoundError, PeluError, error_for_code

SONAME = "libpelu.so.1"
LIBRARY_VARIABLE = "PELU_LIBRARY"

CONN_USB = 0
CONN_TCP = 1
CONN_FD = 2
ERR_CONNECT = 205

# The library keeps its transport in process-wide state and takes one call
# at a time; every printer's calls hold this lock while its record is
# current.
calls_lock = threading.RLock()

_c_int = ctypes.c_int
_c_char_p = ctypes.c_char_p

_PROTOTYPES = {
    "pelu_last_error": (_c_int, []),
    "pelu_error_message": (_c_char_p, []),
    "pelu_clear_error": (None, []),
    "pelu_printer_new": (ctypes.c_void_p, []),
    "pelu_printer_select": (_c_int, [ctypes.c_void_p]),
    "pelu_printer_free": (None, [ctypes.c_void_p]),
    "pelu_set_descriptor": (None, [_c_int]),
    "pelu_set_usb_device": (_c_int, [_c_int, _c_int]),
    "pelu_set_gather": (_c_int, [_c_int]),
    "pelu_set_timeout": (_c_int, [_c_int]),
    "WgSocket": (None, []),
    "De_WgSocket": (None, []),
    "Open": (_c_int, [_c_char_p, _c_int]),
    "SetSocket": (None, [_c_int]),
    "Close": (None, []),
    "openUSB": (_c_int, []),
    "closeUSB": (None, []),
    "sendbuf": (_c_int, [_c_char_p, ctypes.c_size_t]),
    "sendcommand": (_c_int, [_c_char_p]),
    "RcvBuf": (_c_int, [_c_char_p, ctypes.c_size_t]),
    "setup": (_c_int, [_c_int] * 6),
    "InternalFont_TextOut": (
        _c_int, [_c_char_p] + [_c_int] * 5 + [_c_char_p, _c_char_p]),
    "Bar": (_c_int, [_c_char_p] + [_c_int] * 7 + [_c_char_p]),
    "Bar_QRcode": (
        _c_int, [_c_int] * 4 + [_c_char_p] + [_c_int] * 4 + [_c_char_p]),
    "DrawHorLine": (_c_int, [_c_int] * 4),
    "DrawVerLine": (_c_int, [_c_int] * 4),
    "Qprint": (_c_int, [_c_int, _c_int, _c_char_p, _c_int, _c_int]),
    "ecTextOutR": (
        _c_int, [_c_int] * 3 + [_c_char_p, _c_char_p, _c_int, _c_int]),
    "ecTextOutRW": (
        _c_int, [_c_int] * 3 + [_c_char_p, ctypes.c_wchar_p, _c_int, _c_int]),
}

_library: Optional[ctypes.CDLL] = None


def _open_library() -> ctypes.CDLL:
    chosen = os.environ.get(LIBRARY_VARIABLE)
    if chosen:
        try:
            return ctypes.CDLL(chosen)
        except OSError as error:
            raise LibraryNotFoundError(
                f"cannot load libpelu from {LIBRARY_VARIABLE}={chosen}: "
                f"{error}") from None
    try:
        return ctypes.CDLL(SONAME)
    except OSError as error:
        raise LibraryNotFoundError(
            f"cannot load {SONAME} ({error}); install libpelu (after "
            f"'cmake --install', run ldconfig), or set {LIBRARY_VARIABLE} to "
            f"the library file, for instance build/lib/{SONAME}") from None


def _declare(library: ctypes.CDLL) -> None:
    missing = [name for name in _PROTOTYPES if not hasattr(library, name)]
    if missing:
        raise LibraryNotFoundError(
            f"{library._name} is a libpelu without {', '.join(missing)}; "
            "this package needs a newer one")
    for name, (result, arguments) in _PROTOTYPES.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


def library() -> ctypes.CDLL:
    """The loaded library with its calls declared; loads it on first use.

    Raises :class:`LibraryNotFoundError` naming what was looked for.
    """
    global _library
    with calls_lock:
        if _library is None:
            loaded = _open_library()
            _declare(loaded)
            _library = loaded
        return _library


def global_int(name: str) -> ctypes.c_int:
    """One of the library's exported int globals (nowConn, dpi, ...)."""
    return ctypes.c_int.in_dll(library(), name)


def failure(fallback_message: str,
            fallback_class: type = PeluError) -> PeluError:
    """The exception for the call that just failed: the library's code and
    sentence when it recorded one, else ``fallback_message``."""
    native = library()
    code = native.pelu_last_error()
    text = (native.pelu_error_message() or b"").decode("utf-8", "replace")
    if code == 0 or not text:
        return error_for_code(code, fallback_message, fallback_class)
    if text.startswith(fallback_message):
        return error_for_code(code, text, fallback_class)
    return error_for_code(code, f"{fallback_message}: {text}", fallback_class)


def checked(call: Callable[..., int], *arguments, what: str,
            fallback_class: type = PeluError) -> int:
    """Runs a library call that reports failure as -1, raising instead."""
    native = library()
    native.pelu_clear_error()
    result = call(*arguments)
    if result == -1:
        raise failure(what, fallback_class)
    return result


@functools.lru_cache(maxsize=1)
def _c_streams() -> Tuple[ctypes.CDLL, ctypes.c_void_p, ctypes.c_void_p]:
    # The C library lets a program point its stdout at another stream.
    libc = ctypes.CDLL(None)
    return (libc, ctypes.c_void_p.in_dll(libc, "stdout"),
            ctypes.c_void_p.in_dll(libc, "stderr"))


@contextlib.contextmanager
def library_lines_on_stderr() -> Iterator[None]:
    """While the block runs, what the library prints to standard output
    (its socket and USB lines) goes to standard error, so the package's
    standard output carries only what the application writes there."""
    libc, output, errors = _c_streams()
    saved = output.value
    libc.fflush(None)
    output.value = errors.value
    try:
        yield
    finally:
        libc.fflush(None)
        output.value = saved


# A printer record of the package's own whose descriptor, while a label is
# drawn, is a file in memory: what the library's calls send there can be
# checked whole before any of it goes to a printer.
_scratch_record: Optional[int] = None


def _selected_scratch() -> None:
    global _scratch_record
    native = library()
    if _scratch_record is None:
        record = native.pelu_printer_new()
        if not record:
            raise failure("cannot make a printer record", PeluError)
        _scratch_record = record
    checked(native.pelu_printer_select, _scratch_record,
            what="cannot select the printer record")


def rendered(draw: Callable[[ctypes.CDLL], None], dpi: int) -> bytes:
    """The bytes that ``draw``'s library calls send at ``dpi``, caught in
    memory; nothing reaches a printer. A refusal raised by ``draw`` passes
    on, and what was sent before it is dropped. The process's own record is
    current afterwards."""
    with calls_lock, library_lines_on_stderr():
        native = library()
        _selected_scratch()
        resolution = global_int("dpi")
        previous = resolution.value
        descriptor = os.memfd_create("pelu-label", os.MFD_CLOEXEC)
        try:
            native.pelu_set_descriptor(descriptor)
            global_int("nowConn").value = CONN_FD
            native.pelu_set_gather(1)
            # The text-out calls size their points at this resolution, so a
            # size in dots comes out as that many printer dots.
            resolution.value = dpi
            draw(native)
            return os.pread(descriptor, os.fstat(descriptor).st_size, 0)
        finally:
            resolution.value = previous
            native.pelu_set_descriptor(-1)
            os.close(descriptor)
            native.pelu_printer_select(None)
