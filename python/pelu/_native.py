"""Loading libpelu.so.1 and the label engine libpelu-label.so.1, and
declaring the C calls the package uses.

Only the public interfaces of pelu.h and pelu_label.h are used. The
libraries are loaded at the first call, so ``import pelu`` works on a
machine without them. libpelu is loaded first: the engine then uses that
same copy, so its printer records are the package's.
"""

from __future__ import annotations

import contextlib
import ctypes
import functools
import os
import threading
from typing import Callable, Iterator, Optional, Tuple

from .errors import (InputError, LibraryNotFoundError, PeluError,
                     ResourceError, TransportError, error_for_code)

SONAME = "libpelu.so.1"
LIBRARY_VARIABLE = "PELU_LIBRARY"
ENGINE_SONAME = "libpelu-label.so.1"
ENGINE_VARIABLE = "PELU_LABEL_LIBRARY"

CONN_USB = 0
CONN_TCP = 1
CONN_FD = 2
ERR_CONNECT = 205

# The engine's failure kinds (PELU_LABEL_ERR_... in pelu_label.h).
ENGINE_INPUT = 1
ENGINE_PRINTER = 2
ENGINE_SYSTEM = 3

# Both libraries keep process-wide state and take one call at a time;
# every call holds this lock.
calls_lock = threading.RLock()

_c_int = ctypes.c_int
_c_char_p = ctypes.c_char_p
_c_void_p = ctypes.c_void_p
_c_size_t = ctypes.c_size_t
_int_p = ctypes.POINTER(ctypes.c_int)
_size_p = ctypes.POINTER(ctypes.c_size_t)

_USB_TEXT = 128  # PELU_USB_TEXT_CAPACITY


class UsbDeviceRecord(ctypes.Structure):
    """pelu_usb_device of pelu.h."""
    _fields_ = [("size", ctypes.c_size_t), ("vendor_id", ctypes.c_int),
                ("product_id", ctypes.c_int), ("bus", ctypes.c_int),
                ("address", ctypes.c_int), ("printer_class", ctypes.c_int),
                ("manufacturer", ctypes.c_char * _USB_TEXT),
                ("product", ctypes.c_char * _USB_TEXT),
                ("serial", ctypes.c_char * _USB_TEXT)]


_PROTOTYPES = {
    "pelu_usb_list": (_c_int, [ctypes.POINTER(UsbDeviceRecord), _c_int]),
    "pelu_last_error": (_c_int, []),
    "pelu_error_message": (_c_char_p, []),
    "pelu_clear_error": (None, []),
    "pelu_printer_new": (_c_void_p, []),
    "pelu_printer_select": (_c_int, [_c_void_p]),
    "pelu_printer_free": (None, [_c_void_p]),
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
    "sendbuf": (_c_int, [_c_char_p, _c_size_t]),
    "sendcommand": (_c_int, [_c_char_p]),
    "RcvBuf": (_c_int, [_c_char_p, _c_size_t]),
}

_IMAGE_OPTIONS = [_c_int] * 5  # width, height, dither, threshold, invert

_ENGINE_PROTOTYPES = {
    "pelu_label_last_error": (_c_int, []),
    "pelu_label_error_message": (_c_char_p, []),
    "pelu_label_clear_error": (None, []),
    "pelu_label_version": (_c_char_p, []),
    "pelu_label_new": (_c_void_p, [_c_int, _c_int, _c_int]),
    "pelu_label_new_mm": (_c_void_p, [_c_int, ctypes.c_double,
                                      ctypes.c_double]),
    "pelu_label_read_file": (_c_void_p, [_c_char_p]),
    "pelu_label_read_string": (_c_void_p, [_c_char_p, _c_size_t, _c_char_p,
                                           _c_char_p]),
    "pelu_label_free": (None, [_c_void_p]),
    "pelu_label_set_gap_mm": (_c_int, [_c_void_p, _c_int]),
    "pelu_label_set_heat": (_c_int, [_c_void_p, _c_int]),
    "pelu_label_set_speed": (_c_int, [_c_void_p, _c_int]),
    "pelu_label_set_copies": (_c_int, [_c_void_p, _c_int]),
    "pelu_label_set_field": (_c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "pelu_label_use_samples": (_c_int, [_c_void_p, _c_int]),
    "pelu_label_check": (_c_int, [_c_void_p]),
    "pelu_label_set_counter_start": (_c_int, [_c_void_p, _c_char_p,
                                              ctypes.c_longlong]),
    "pelu_label_set_date": (_c_int, [_c_void_p, _c_char_p]),
    "pelu_label_counter_count": (_c_int, [_c_void_p]),
    "pelu_label_counter_end": (_c_int, [
        _c_void_p, _c_int, ctypes.POINTER(_c_char_p),
        ctypes.POINTER(ctypes.c_longlong), ctypes.POINTER(_c_char_p),
        ctypes.POINTER(ctypes.c_longlong)]),
    "pelu_label_dpi": (_c_int, [_c_void_p]),
    "pelu_label_width_dots": (_c_int, [_c_void_p]),
    "pelu_label_length_dots": (_c_int, [_c_void_p]),
    "pelu_label_copies": (_c_int, [_c_void_p]),
    "pelu_label_element_count": (_c_int, [_c_void_p]),
    "pelu_label_warning_count": (_c_int, [_c_void_p]),
    "pelu_label_warning": (_c_char_p, [_c_void_p, _c_int]),
    "pelu_label_add_element": (_c_int, [_c_void_p, _c_char_p]),
    "pelu_label_add_line": (_c_int, [_c_void_p] + [_c_int] * 5),
    "pelu_label_add_box": (_c_int, [_c_void_p] + [_c_int] * 5),
    "pelu_label_add_text": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p,
                                     _c_char_p] + [_c_int] * 4),
    "pelu_label_add_ttf": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p,
                                    _c_char_p, _c_int, ctypes.c_double,
                                    _c_int, _c_int]),
    "pelu_label_add_barcode": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p,
                                        _c_char_p] + [_c_int] * 5),
    "pelu_label_add_qr": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p,
                                   _c_size_t, _c_int, _c_char_p, _c_int,
                                   _c_int]),
    "pelu_label_add_image_file": (_c_int, [_c_void_p, _c_int, _c_int,
                                           _c_char_p] + _IMAGE_OPTIONS),
    "pelu_label_add_image_png": (_c_int, [_c_void_p, _c_int, _c_int,
                                          _c_char_p, _c_size_t]
                                 + _IMAGE_OPTIONS),
    "pelu_label_add_image_grey": (_c_int, [_c_void_p, _c_int, _c_int,
                                           _c_char_p, _c_int, _c_int,
                                           _c_size_t] + _IMAGE_OPTIONS),
    "pelu_label_add_bitmap": (_c_int, [_c_void_p, _c_int, _c_int, _c_char_p,
                                       _c_int, _c_int]),
    "pelu_label_bytes_alloc": (_c_int, [_c_void_p,
                                        ctypes.POINTER(_c_void_p), _size_p]),
    "pelu_label_free_bytes": (None, [_c_void_p]),
    "pelu_label_print": (_c_int, [_c_void_p, _c_void_p]),
    "pelu_label_render": (_c_void_p, [_c_void_p]),
    "pelu_label_preview_free": (None, [_c_void_p]),
    "pelu_label_preview_png": (_c_void_p, [_c_void_p, _size_p]),
    "pelu_label_preview_report": (_c_char_p, [_c_void_p]),
    "pelu_label_preview_warning_count": (_c_int, [_c_void_p]),
    "pelu_label_preview_warning": (_c_char_p, [_c_void_p, _c_int]),
    "pelu_label_preview_box": (_c_int, [_c_void_p, _c_size_t, _int_p, _int_p,
                                        _int_p, _int_p]),
    "pelu_label_csv_open": (_c_void_p, [_c_char_p]),
    "pelu_label_csv_free": (None, [_c_void_p]),
    "pelu_label_csv_column_count": (_c_size_t, [_c_void_p]),
    "pelu_label_csv_column": (_c_char_p, [_c_void_p, _c_size_t]),
    "pelu_label_csv_row_count": (_c_size_t, [_c_void_p]),
    "pelu_label_csv_value": (_c_char_p, [_c_void_p, _c_size_t, _c_char_p]),
    "pelu_label_batch_new": (_c_void_p, [_c_void_p, _c_void_p]),
    "pelu_label_batch_free": (None, [_c_void_p]),
    "pelu_label_batch_count": (_c_size_t, [_c_void_p]),
    "pelu_label_batch_label": (_c_void_p, [_c_void_p, _c_size_t]),
    "pelu_label_symbology_name": (_c_char_p, [_c_size_t]),
    "pelu_label_stock_count": (_c_int, []),
    "pelu_label_stock_name": (_c_char_p, [_c_int]),
    "pelu_label_stock_width_mm": (ctypes.c_double, [_c_int]),
    "pelu_label_stock_length_mm": (ctypes.c_double, [_c_int]),
    "pelu_label_stock_description": (_c_char_p, [_c_int]),
    "pelu_label_limit_name": (_c_char_p, [_c_size_t]),
    "pelu_label_limit_value": (ctypes.c_longlong, [_c_size_t]),
    "pelu_label_uri_parse": (_c_void_p, [_c_char_p]),
    "pelu_label_uri_free": (None, [_c_void_p]),
    "pelu_label_uri_kind": (_c_int, [_c_void_p]),
    "pelu_label_uri_host": (_c_char_p, [_c_void_p]),
    "pelu_label_uri_ipv6": (_c_int, [_c_void_p]),
    "pelu_label_uri_port": (_c_int, [_c_void_p]),
    "pelu_label_uri_vendor_id": (_c_int, [_c_void_p]),
    "pelu_label_uri_product_id": (_c_int, [_c_void_p]),
    "pelu_label_uri_path": (_c_char_p, [_c_void_p]),
    "pelu_label_fonts_list": (_c_void_p, []),
    "pelu_label_fonts_free": (None, [_c_void_p]),
    "pelu_label_fonts_count": (_c_int, [_c_void_p]),
    "pelu_label_fonts_family": (_c_char_p, [_c_void_p, _c_int]),
    "pelu_label_fonts_style": (_c_char_p, [_c_void_p, _c_int]),
    "pelu_label_fonts_file": (_c_char_p, [_c_void_p, _c_int]),
    "pelu_label_fonts_scripts": (_c_char_p, [_c_void_p, _c_int]),
    "pelu_label_font_script_name": (_c_char_p, [_c_size_t]),
}

_library: Optional[ctypes.CDLL] = None
_engine: Optional[ctypes.CDLL] = None


def _load(path: str, variable: str) -> ctypes.CDLL:
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        raise LibraryNotFoundError(
            f"cannot load {path} from {variable}: {error}") from None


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


def _engine_candidates() -> Iterator[Tuple[str, str]]:
    """Where the engine is looked for, each with what to name when it
    fails: the variable's file, beside a libpelu named by PELU_LIBRARY (a
    build tree keeps both in one folder), the installed one."""
    chosen = os.environ.get(ENGINE_VARIABLE)
    if chosen:
        yield chosen, f"{ENGINE_VARIABLE}={chosen}"
        return
    libpelu = os.environ.get(LIBRARY_VARIABLE)
    if libpelu:
        beside = os.path.join(os.path.dirname(os.path.abspath(libpelu)),
                              ENGINE_SONAME)
        if os.path.exists(beside):
            yield beside, f"beside {LIBRARY_VARIABLE}={libpelu}"
    yield ENGINE_SONAME, ENGINE_SONAME


def _open_engine() -> ctypes.CDLL:
    for path, named in _engine_candidates():
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            if path != ENGINE_SONAME:
                raise LibraryNotFoundError(
                    f"cannot load the label engine from {named}: "
                    f"{error}") from None
            raise LibraryNotFoundError(
                f"cannot load {ENGINE_SONAME} ({error}); install the label "
                f"engine (Debian: libpelu-label1), or set {ENGINE_VARIABLE} "
                f"to the library file, for instance "
                f"build/lib/{ENGINE_SONAME}") from None
    raise AssertionError("the installed name is always a candidate")


def _declare(library: ctypes.CDLL, prototypes: dict, what: str) -> None:
    missing = [name for name in prototypes if not hasattr(library, name)]
    if missing:
        raise LibraryNotFoundError(
            f"{library._name} is a {what} without {', '.join(missing)}; "
            "this package needs a newer one")
    for name, (result, arguments) in prototypes.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments


def library() -> ctypes.CDLL:
    """libpelu with its calls declared; loads it on first use.

    Raises :class:`LibraryNotFoundError` naming what was looked for.
    """
    global _library
    with calls_lock:
        if _library is None:
            loaded = _open_library()
            _declare(loaded, _PROTOTYPES, "libpelu")
            _library = loaded
        return _library


def engine() -> ctypes.CDLL:
    """The label engine with its calls declared, libpelu loaded before it;
    loads them on first use."""
    global _engine
    with calls_lock:
        if _engine is None:
            library()
            loaded = _open_engine()
            _declare(loaded, _ENGINE_PROTOTYPES, "label engine")
            _engine = loaded
        return _engine


def limit(name: str) -> int:
    """One of the label format's bounds from the engine's table."""
    with calls_lock:
        native = engine()
        index = 0
        while (found := native.pelu_label_limit_name(index)) is not None:
            if found.decode() == name:
                return native.pelu_label_limit_value(index)
            index += 1
    raise LookupError(f"the label engine has no bound {name}")


def global_int(name: str) -> ctypes.c_int:
    """One of the library's exported int globals (nowConn, dpi, ...)."""
    return ctypes.c_int.in_dll(library(), name)


def failure(fallback_message: str,
            fallback_class: type = PeluError) -> PeluError:
    """The exception for the libpelu call that just failed: the library's
    code and sentence when it recorded one, else ``fallback_message``."""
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
    """Runs a libpelu call that reports failure as -1, raising instead."""
    native = library()
    native.pelu_clear_error()
    result = call(*arguments)
    if result == -1:
        raise failure(what, fallback_class)
    return result


def engine_failure(input_class: type = InputError,
                   sending: Optional[str] = None) -> PeluError:
    """The exception for the engine call that just failed, with the
    engine's message. Its kind picks the class, refused input taking
    ``input_class``. libpelu's code, when the failure was libpelu's (a font
    file it cannot draw, a send), becomes ``code`` and, for plain input,
    refines the class. A failed send names the printer ``sending``."""
    native = engine()
    kind = native.pelu_label_last_error()
    message = (native.pelu_label_error_message() or b"").decode(
        "utf-8", "replace") or "the label engine refused it"
    if kind == ENGINE_PRINTER and sending:
        message = f"cannot send to {sending}: {message}"
    code = library().pelu_last_error()
    if kind == ENGINE_INPUT and input_class is not InputError:
        return input_class(message, code)
    fallback = {ENGINE_INPUT: InputError, ENGINE_PRINTER: TransportError,
                ENGINE_SYSTEM: ResourceError}.get(kind, PeluError)
    return error_for_code(code, message, fallback)


def engine_call(call: Callable[..., int], *arguments,
                input_class: type = InputError,
                sending: Optional[str] = None) -> None:
    """Runs an engine call that returns 0 on success, raising the engine's
    reason otherwise."""
    clear_errors()
    if call(*arguments) != 0:
        raise engine_failure(input_class, sending)


def engine_handle(call: Callable[..., Optional[int]], *arguments,
                  input_class: type = InputError) -> int:
    """Runs an engine call that returns a handle, NULL on failure."""
    clear_errors()
    handle = call(*arguments)
    if not handle:
        raise engine_failure(input_class)
    return handle


def clear_errors() -> None:
    engine().pelu_label_clear_error()
    library().pelu_clear_error()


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


@contextlib.contextmanager
def engine_calls() -> Iterator[ctypes.CDLL]:
    """The engine, with the call lock held and libpelu's lines on standard
    error."""
    with calls_lock, library_lines_on_stderr():
        yield engine()
