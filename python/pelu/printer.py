"""Printer connections: one :class:`Printer` per printer, any number at once.

Each connection lives in a printer record of the library
(``pelu_printer_new``); a call makes its record current first, so several
printers can be used in any order. Calls go to the library one at a time.
"""

from __future__ import annotations

import contextlib
import ctypes
import math
import os
import socket
import stat
import weakref
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Optional, Union

from . import _native
from .errors import InputError, PeluError, TransportError, quoted
from .label import Label

DEFAULT_URI = "tcp://127.0.0.1:9100"
_STATUS_REPLY_SIZE = 4096
# Replies are short; a larger buffer is a mistake, not a reply.
MAX_RECEIVE_BYTES = 16 * 1024 * 1024
# The library takes the time-out in milliseconds as a C int.
MAX_TIMEOUT_SECONDS = 2_147_483
# The engine's kinds of URI (PELU_LABEL_URI_... in pelu_label.h).
_URI_KINDS = {1: "tcp", 2: "usb", 3: "file", 4: "stdout"}


@dataclass(frozen=True)
class Destination:
    """A parsed printer URI."""

    kind: str  # "tcp", "usb", "file" or "stdout"
    uri: str
    host: str = ""
    ipv6: bool = False
    port: int = 0
    vendor_id: Optional[int] = None
    product_id: Optional[int] = None
    path: str = ""


def parse_uri(uri: str) -> Destination:
    """Parses a printer URI as the ``pelu`` tool does: ``tcp://HOST[:PORT]``
    (an IPv6 address in brackets), ``usb``, ``usb://VID:PID`` (hex),
    ``file:PATH`` or ``-`` (standard output); :class:`InputError`
    otherwise."""
    if not isinstance(uri, str):
        raise InputError(f"the printer URI must be a str, not "
                         f"{type(uri).__name__}")
    if "\0" in uri:
        raise InputError(f"bad printer URI {quoted(uri)}: it holds a NUL")
    with _native.engine_calls() as native:
        parsed = _native.engine_handle(
            native.pelu_label_uri_parse,
            uri.encode("utf-8", "surrogatepass"))
        try:
            return _destination(native, parsed, uri)
        finally:
            native.pelu_label_uri_free(parsed)


def _destination(native: "ctypes.CDLL", parsed: int, uri: str) -> Destination:
    kind = _URI_KINDS[native.pelu_label_uri_kind(parsed)]
    if kind == "tcp":
        return Destination(kind, uri,
                           host=native.pelu_label_uri_host(parsed).decode(),
                           ipv6=bool(native.pelu_label_uri_ipv6(parsed)),
                           port=native.pelu_label_uri_port(parsed))
    if kind == "usb":
        vendor = native.pelu_label_uri_vendor_id(parsed)
        product = native.pelu_label_uri_product_id(parsed)
        return Destination(kind, uri,
                           vendor_id=None if vendor < 0 else vendor,
                           product_id=None if product < 0 else product)
    if kind == "file":
        return Destination(kind, uri, path=os.fsdecode(
            native.pelu_label_uri_path(parsed)))
    return Destination(kind, uri)


@dataclass(frozen=True)
class Status:
    """The printer's reply to the status query.

    ``text`` is the reply as it came; for a reply of the form
    ``READY,<labels>,<pending>,<warnings>`` the fields are filled in.
    """

    text: str
    state: str
    labels_printed: Optional[int] = None
    elements_pending: Optional[int] = None
    warnings: Optional[int] = None

    @property
    def ready(self) -> bool:
        return self.state == "READY"

    @classmethod
    def parse(cls, text: str) -> "Status":
        fields = text.strip().split(",")
        if len(fields) == 4 and all(f.isdigit() for f in fields[1:]):
            return cls(text, fields[0], *(int(f) for f in fields[1:]))
        return cls(text, fields[0])


def _open_file(path: str) -> int:
    # A device node is read too, for replies; anything else is a file that
    # receives the stream.
    try:
        if stat.S_ISCHR(os.stat(path).st_mode):
            return os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_CLOEXEC)
    except FileNotFoundError:
        pass
    return os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC,
                   0o666)


class _Connection:
    """What one printer holds open: its printer record and the transport
    in it. Closed once, by :meth:`Printer.close` or when the Printer is
    collected or the interpreter exits."""

    def __init__(self, destination: Destination, gather: Optional[bool],
                 timeout: Optional[float]) -> None:
        self.destination = destination
        self.gather = gather
        self.timeout = timeout
        self.record: Optional[int] = None
        self.descriptor: Optional[int] = None

    def select(self) -> None:
        _native.checked(_native.library().pelu_printer_select, self.record,
                        what="cannot select the printer record")

    def open(self) -> None:
        native = _native.library()
        with _native.calls_lock, _native.library_lines_on_stderr():
            record = native.pelu_printer_new()
            if not record:
                raise _native.failure("cannot make a printer record",
                                      PeluError)
            self.record = record
            try:
                self.select()
                if self.gather is not None:
                    self.set_gather(self.gather)
                if self.timeout is not None:
                    # Set before the transport opens: it bounds the
                    # connect as well as every send.
                    _native.checked(native.pelu_set_timeout,
                                    _milliseconds(self.timeout),
                                    what="cannot set the send time-out",
                                    fallback_class=InputError)
                self._open_transport()
            except BaseException:
                native.pelu_printer_free(record)
                self.record = None
                raise

    def _open_transport(self) -> None:
        native = _native.library()
        where = self.destination
        native.pelu_clear_error()
        if where.kind == "tcp" and where.ipv6:
            self._open_ipv6()
        elif where.kind == "tcp":
            native.WgSocket()
            if native.Open(where.host.encode(), where.port) != 1:
                error = _native.failure(
                    f"cannot connect to {where.host}:{where.port}",
                    TransportError)
                native.De_WgSocket()
                raise error
        elif where.kind == "usb":
            self._choose_usb_device()
            if native.openUSB() < 0:
                error = _native.failure(
                    f"cannot open the USB printer ({where.uri})",
                    TransportError)
                # A refused claim leaves the device open until closeUSB.
                native.closeUSB()
                raise error
            _native.global_int("nowConn").value = _native.CONN_USB
        elif where.kind == "file":
            try:
                self.descriptor = _open_file(where.path)
            except OSError as error:
                raise TransportError(f"cannot open {quoted(where.path)}: "
                                     f"{error.strerror}") from None
            native.pelu_set_descriptor(self.descriptor)
            _native.global_int("nowConn").value = _native.CONN_FD
        else:
            native.pelu_set_descriptor(1)
            _native.global_int("nowConn").value = _native.CONN_FD

    def _open_ipv6(self) -> None:
        # The library connects over IPv4 only; an IPv6 connection made here
        # is handed to it, and its Close closes it as its own.
        where = self.destination
        try:
            connection = socket.create_connection((where.host, where.port),
                                                  timeout=self.timeout)
        except socket.timeout:
            raise TransportError(
                f"cannot connect to {where.uri}: no answer within "
                f"{self.timeout:g} s", _native.ERR_CONNECT) from None
        except OSError as error:
            raise TransportError(f"cannot connect to {where.uri}: "
                                 f"{error.strerror or error}",
                                 _native.ERR_CONNECT) from None
        # The library bounds its own sends; the descriptor it is handed
        # blocks, as one it opened does.
        connection.setblocking(True)
        native = _native.library()
        native.WgSocket()
        native.SetSocket(connection.detach())
        _native.global_int("nowConn").value = _native.CONN_TCP

    def _choose_usb_device(self) -> None:
        where = self.destination
        if where.vendor_id is not None:
            _native.checked(_native.library().pelu_set_usb_device,
                            where.vendor_id, where.product_id,
                            what="cannot choose the USB device",
                            fallback_class=InputError)

    def set_gather(self, on: bool) -> None:
        _native.library().pelu_set_gather(1 if on else 0)

    def close(self) -> None:
        if self.record is None:
            return
        native = _native.library()
        with _native.calls_lock, _native.library_lines_on_stderr():
            self.select()
            kind = self.destination.kind
            if kind == "tcp":
                native.Close()
                native.De_WgSocket()
            elif kind == "usb":
                native.closeUSB()
            else:
                native.pelu_set_descriptor(-1)
                _native.global_int("nowConn").value = _native.CONN_USB
                if self.descriptor is not None:
                    os.close(self.descriptor)
                    self.descriptor = None
            native.pelu_printer_free(self.record)
            self.record = None


_UNWRITTEN = b"\xff"


class Printer:
    """One open printer connection. Use :func:`connect` to make one.

    A ``Printer`` is a context manager: leaving the ``with`` block closes
    the connection (the socket, the USB device or the file it opened). A
    printer that is never closed is closed when it is collected.
    """

    def __init__(self, destination: Destination,
                 gather: Optional[bool] = None,
                 timeout: Optional[float] = None) -> None:
        self.destination = destination
        self._connection = _Connection(destination, gather,
                                       _checked_timeout(timeout))
        self._connection.open()
        self._closer = weakref.finalize(self, self._connection.close)

    @property
    def uri(self) -> str:
        return self.destination.uri

    @property
    def closed(self) -> bool:
        return self._connection.record is None

    def close(self) -> None:
        """Closes the connection; closing again does nothing."""
        self._closer()

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<pelu.Printer {self.uri!r} {state}>"

    def _current(self) -> "contextlib.AbstractContextManager[None]":
        if self.closed:
            raise TransportError(f"the connection to {self.uri} is closed")
        return _current(self._connection)

    # -- printing -----------------------------------------------------
    def print(self, label: Label, copies: Optional[int] = None) -> None:
        """Prints ``label`` (``copies`` times, else as often as it says).

        The engine builds and checks the label's whole stream first: a
        refusal raises before its first byte goes out."""
        if not isinstance(label, Label):
            raise InputError(f"print takes a pelu.Label, not "
                             f"{type(label).__name__}")
        if self.destination.kind == "usb":
            # The device may take part of a block; the rest follows here.
            stream = label.stream(copies)
            with self._current():
                self._send_all(stream)
            return
        with self._current():
            label._send_through(_native.engine(), self._connection.record,
                                self.uri, copies)

    def print_all(self, labels: Iterable[Label]) -> int:
        """Prints every label in turn, each checked whole before its first
        byte goes out; returns how many were printed."""
        try:
            each = iter(labels)
        except TypeError:
            raise InputError(f"print_all takes labels, not "
                             f"{type(labels).__name__}") from None
        count = 0
        for label in each:
            self.print(label)
            count += 1
        return count

    def send(self, data: Union[bytes, bytearray, memoryview]) -> None:
        """Sends raw bytes unchanged; ``data`` is bytes-like."""
        try:
            block = bytes(memoryview(data))
        except TypeError:
            raise InputError(f"send takes bytes, not "
                             f"{type(data).__name__}") from None
        with self._current():
            self._send_all(block)

    def _send_all(self, block: bytes) -> None:
        native = _native.library()
        what = f"cannot send to {self.uri}"
        sent = 0
        # Over USB the library reports the bytes the device took, which may
        # be fewer than were given; the rest goes in the next call.
        while sent < len(block):
            rest = block[sent:]
            result = _native.checked(native.sendbuf, rest, len(rest),
                                     what=what, fallback_class=TransportError)
            sent += result if self.destination.kind == "usb" else len(rest)

    def command(self, line: str) -> None:
        """Sends one command line; the library adds CR LF. A line break or
        NUL in ``line`` is refused: it would end the line early."""
        if not isinstance(line, str):
            raise InputError(f"a command line is a str, not "
                             f"{type(line).__name__}")
        if "\r" in line or "\n" in line or "\0" in line:
            raise InputError(f"command line {quoted(line)} holds a line "
                             "break or NUL; send one command per call")
        try:
            text = line.encode("latin-1")
        except UnicodeEncodeError:
            raise InputError(f"command line {quoted(line)} is not "
                             "Latin-1") from None
        with self._current():
            _native.checked(_native.library().sendcommand, text,
                            what=f"cannot send {quoted(line)} to {self.uri}")

    def receive(self, size: int = _STATUS_REPLY_SIZE) -> bytes:
        """Reads what the printer sends back (waits as RcvBuf waits), at
        most ``size`` bytes (1 to 16 MiB)."""
        if isinstance(size, bool) or not isinstance(size, int) or not (
                1 <= size <= MAX_RECEIVE_BYTES):
            raise InputError(f"receive size must be a whole number from 1 to "
                             f"{MAX_RECEIVE_BYTES}, not "
                             f"{quoted(repr(size))}")
        # Over TCP RcvBuf counts the reply only up to its first NUL, so the
        # buffer starts as bytes no reply ends in, and the reply ends after
        # the last byte written.
        buffer = ctypes.create_string_buffer(_UNWRITTEN * size + b"\0", size + 1)
        native = _native.library()
        with self._current():
            native.pelu_clear_error()
            count = native.RcvBuf(buffer, size)
            over_tcp = (_native.global_int("nowConn").value ==
                        _native.CONN_TCP)
            reply = (buffer.raw[:size].rstrip(_UNWRITTEN) if over_tcp
                     else buffer.raw[:max(count, 0)])
            # Over TCP a failed receive shows only as nothing received; the
            # library's record says why.
            if count == -1 or (not reply and native.pelu_last_error()):
                raise _native.failure(f"cannot read from {self.uri}",
                                      TransportError)
        return reply

    def status(self) -> Status:
        """Sends the status query and returns the reply.

        Raises :class:`TransportError` when no reply came within the wait.
        """
        self.command("~S")
        reply = self.receive().rstrip(b"\0").decode("latin-1")
        if not reply.strip():
            raise TransportError(
                f"no status reply from {self.uri} within the wait")
        return Status.parse(reply)


@contextlib.contextmanager
def _current(connection: _Connection) -> Iterator[None]:
    """Holds the call lock with the printer's record current, and what the
    library prints on standard error."""
    with _native.calls_lock, _native.library_lines_on_stderr():
        connection.select()
        yield


def _checked_timeout(timeout: Any) -> Optional[float]:
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) \
            or not 0 < timeout <= MAX_TIMEOUT_SECONDS:
        raise InputError(f"timeout must be a number of seconds above 0 and "
                         f"at most {MAX_TIMEOUT_SECONDS}, or None, not "
                         f"{quoted(repr(timeout))}")
    return float(timeout)


def _milliseconds(seconds: float) -> int:
    # Rounded up: a time-out never comes out shorter than asked, nor 0,
    # which would mean waiting for ever.
    return max(1, math.ceil(seconds * 1000))


def connect(uri: Optional[str] = None, *, gather: Optional[bool] = None,
            timeout: Optional[float] = None) -> Printer:
    """Opens a connection to the printer at ``uri``.

    ``uri`` is ``tcp://HOST[:PORT]`` (port 9100 by default; an IPv6
    address in brackets, ``tcp://[::1]:9100``), ``usb``,
    ``usb://VID:PID`` (hex; the choice stays for later ``usb`` connections
    of the process, as ``pelu_set_usb_device`` keeps it), ``file:PATH`` (a
    device node such as /dev/usb/lp0, or a file that receives the stream)
    or ``-`` (standard output). Without one,
    the environment variable ``PELU_PRINTER`` is used, else
    ``tcp://127.0.0.1:9100``. A label leaves as one block, built and
    checked before it is sent; ``gather=True`` gathers what each command
    line sends into as few sends as fit the library's buffer, ``False``
    sends piece by piece, ``None`` leaves it to the library (the
    environment variable ``PELU_GATHER``).
    ``timeout`` (seconds) bounds the connect and every wait for the printer
    to take more bytes: a printer that takes nothing for that long fails the
    send with a :class:`TransportError`; ``None`` waits as long as it takes.
    Use it as a context manager::

        with pelu.connect("tcp://printer:9100") as printer:
            printer.print(label)
    """
    if uri is None:
        uri = os.environ.get("PELU_PRINTER") or DEFAULT_URI
    return Printer(parse_uri(uri), gather, timeout)
