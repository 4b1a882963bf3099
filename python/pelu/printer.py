"""Printer connections: one :class:`Printer` per printer, any number at once.

Each connection lives in a printer record of the library
(``pelu_printer_new``); a call makes its record current first, so several
printers can be used in any order. Calls go to the library one at a time.
"""

from __future__ import annotations

import ctypes
import os
import re
import stat
import weakref
from dataclasses import dataclass
from typing import Iterable, Optional, Union

from . import _native
from .errors import InputError, PeluError, TransportError
from .label import Label

DEFAULT_URI = "tcp://127.0.0.1:9100"
DEFAULT_PORT = 9100
_URI_FORMS = "tcp://HOST[:PORT], usb, usb://VID:PID, file:PATH or -"
_TCP = re.compile(r"tcp://([^:/]+)(?::([0-9]{1,5}))?/?")
_USB = re.compile(r"usb://([0-9A-Fa-f]{4}):([0-9A-Fa-f]{4})")
_STATUS_REPLY_SIZE = 4096


@dataclass(frozen=True)
class Destination:
    """A parsed printer URI."""

    kind: str  # "tcp", "usb", "file" or "stdout"
    uri: str
    host: str = ""
    port: int = DEFAULT_PORT
    vendor_id: Optional[int] = None
    product_id: Optional[int] = None
    path: str = ""


def parse_uri(uri: str) -> Destination:
    """Parses ``tcp://HOST[:PORT]``, ``usb``, ``usb://VID:PID`` (hex),
    ``file:PATH`` or ``-`` (standard output); :class:`InputError` otherwise."""
    def bad(why: str) -> InputError:
        return InputError(f"bad printer URI '{uri}': {why} (use {_URI_FORMS})")

    if uri == "-":
        return Destination("stdout", uri)
    if uri.startswith("tcp://"):
        match = _TCP.fullmatch(uri)
        if not match:
            raise bad("expected tcp://HOST or tcp://HOST:PORT")
        port = int(match.group(2)) if match.group(2) else DEFAULT_PORT
        if not 1 <= port <= 65535:
            raise bad("the port must be 1 to 65535")
        return Destination("tcp", uri, host=match.group(1), port=port)
    if uri == "usb":
        return Destination("usb", uri)
    if uri.startswith("usb:"):
        match = _USB.fullmatch(uri)
        if not match:
            raise bad("expected usb or usb://VVVV:PPPP in hex")
        return Destination("usb", uri, vendor_id=int(match.group(1), 16),
                           product_id=int(match.group(2), 16))
    if uri.startswith("file:"):
        path = uri[len("file:"):]
        if path.startswith("//"):
            path = path[2:]
        if not path:
            raise bad("no path after file:")
        return Destination("file", uri, path=path)
    raise bad("unknown scheme")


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

    def __init__(self, destination: Destination,
                 gather: Optional[bool]) -> None:
        self.destination = destination
        self.gather = gather
        self.record: Optional[int] = None
        self.descriptor: Optional[int] = None

    def select(self) -> None:
        _native.checked(_native.library().pelu_printer_select, self.record,
                        what="cannot select the printer record")

    def open(self) -> None:
        native = _native.library()
        with _native.calls_lock:
            record = native.pelu_printer_new()
            if not record:
                raise _native.failure("cannot make a printer record",
                                      PeluError)
            self.record = record
            try:
                self.select()
                if self.gather is not None:
                    self.set_gather(self.gather)
                self._open_transport()
            except BaseException:
                native.pelu_printer_free(record)
                self.record = None
                raise

    def _open_transport(self) -> None:
        native = _native.library()
        where = self.destination
        native.pelu_clear_error()
        if where.kind == "tcp":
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
                raise TransportError(
                    f"cannot open '{where.path}': {error.strerror}") from None
            native.pelu_set_descriptor(self.descriptor)
            _native.global_int("nowConn").value = _native.CONN_FD
        else:
            native.pelu_set_descriptor(1)
            _native.global_int("nowConn").value = _native.CONN_FD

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
        with _native.calls_lock:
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


class Printer:
    """One open printer connection. Use :func:`connect` to make one.

    A ``Printer`` is a context manager: leaving the ``with`` block closes
    the connection (the socket, the USB device or the file it opened). A
    printer that is never closed is closed when it is collected.
    """

    def __init__(self, destination: Destination,
                 gather: Optional[bool] = None) -> None:
        self.destination = destination
        self._connection = _Connection(destination, gather)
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

    def _current(self) -> "_Current":
        if self.closed:
            raise TransportError(f"the connection to {self.uri} is closed")
        return _Current(self._connection)

    # -- printing -----------------------------------------------------
    def print(self, label: Label, copies: Optional[int] = None) -> None:
        """Prints ``label`` (``copies`` times, else as often as it says)."""
        with self._current():
            label.send_to_current(copies)

    def print_all(self, labels: Iterable[Label]) -> int:
        """Prints every label in turn; returns how many were printed."""
        count = 0
        for label in labels:
            self.print(label)
            count += 1
        return count

    def send(self, data: Union[bytes, bytearray, memoryview]) -> None:
        """Sends raw bytes unchanged."""
        block = bytes(data)
        with self._current():
            _native.checked(_native.library().sendbuf, block, len(block),
                            what=f"cannot send to {self.uri}",
                            fallback_class=TransportError)

    def command(self, line: str) -> None:
        """Sends one command line; the library adds CR LF."""
        try:
            text = line.encode("latin-1")
        except UnicodeEncodeError:
            raise InputError(f"command line {line!r} is not Latin-1") from None
        with self._current():
            _native.checked(_native.library().sendcommand, text,
                            what=f"cannot send '{line}' to {self.uri}")

    def receive(self, size: int = _STATUS_REPLY_SIZE) -> bytes:
        """Reads what the printer sends back (waits as RcvBuf waits)."""
        buffer = ctypes.create_string_buffer(size)
        with self._current():
            count = _native.checked(_native.library().RcvBuf, buffer, size,
                                    what=f"cannot read from {self.uri}",
                                    fallback_class=TransportError)
        return buffer.raw[:count]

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


class _Current:
    """Holds the call lock with the printer's record current."""

    def __init__(self, connection: _Connection) -> None:
        self._connection = connection

    def __enter__(self) -> None:
        _native.calls_lock.acquire()
        try:
            self._connection.select()
        except BaseException:
            _native.calls_lock.release()
            raise

    def __exit__(self, *exc_info: object) -> None:
        _native.calls_lock.release()


def connect(uri: Optional[str] = None, *,
            gather: Optional[bool] = None) -> Printer:
    """Opens a connection to the printer at ``uri``.

    ``uri`` is ``tcp://HOST[:PORT]`` (port 9100 by default), ``usb``,
    ``usb://VID:PID`` (hex; the choice stays for later ``usb`` connections
    of the process, as ``pelu_set_usb_device`` keeps it), ``file:PATH`` (a
    device node such as /dev/usb/lp0, or a file that receives the stream)
    or ``-`` (standard output). Without one,
    the environment variable ``PELU_PRINTER`` is used, else
    ``tcp://127.0.0.1:9100``. ``gather=True`` gathers what each call sends
    into as few sends as fit the library's buffer (the same bytes; fewer
    packets and USB transfers), ``False`` sends piece by piece, ``None``
    leaves it to the library (the environment variable ``PELU_GATHER``).
    Use it as a context manager::

        with pelu.connect("tcp://printer:9100") as printer:
            printer.print(label)
    """
    if uri is None:
        uri = os.environ.get("PELU_PRINTER") or DEFAULT_URI
    return Printer(parse_uri(uri), gather)
