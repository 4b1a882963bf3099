"""Each kind of failure raises its PeluError subclass with a reason a
person can act on: the library's sentence when it has one."""

from __future__ import annotations

import os
import socket
import subprocess
import sys
import threading

import pytest

import pelu

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def free_port() -> int:
    # Bound and closed again: nothing listens there afterwards.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def not_a_font(tmp_path) -> str:
    path = tmp_path / "notes.ttf"
    path.write_text("these are not outlines\n")
    return str(path)


REFUSED_BY_THE_LIBRARY = [
    # name, label change, error class, code, part of the message
    ("line too long", lambda label, tmp: label.text(10, 10, "x" * 300),
     pelu.InputError, 102, "longer than 299 characters"),
    ("line break", lambda label, tmp: label.text(10, 10, "two\r\nlines"),
     pelu.InputError, 101, "line break"),
    ("not a font file", lambda label, tmp: label.truetype(
        10, 10, "text", font=not_a_font(tmp)),
     pelu.FontError, 302, "not a scalable TrueType or OpenType font"),
]


@pytest.mark.parametrize(
    "name, change, error_class, code, message", REFUSED_BY_THE_LIBRARY,
    ids=[row[0] for row in REFUSED_BY_THE_LIBRARY])
def test_library_refusals_carry_its_code_and_sentence(
        emulator, tmp_path, name, change, error_class, code, message):
    label = pelu.Label(width_mm=50, length_mm=20)
    change(label, tmp_path)
    with pelu.connect(emulator.uri) as printer:
        with pytest.raises(error_class) as raised:
            printer.print(label)
        assert raised.value.code == code
        assert message in str(raised.value)
        # The connection is still good for the next label.
        printer.print(pelu.Label(width_mm=50, length_mm=20).line(0, 0, 10))
    emulator.finish()
    assert emulator.report(1)["elements"][0]["type"] == "rectangle"


REFUSED_BY_THE_PACKAGE = [
    ("data a symbology cannot take",
     lambda: pelu.Label().barcode(0, 0, "12ab", symbology="ean13"),
     pelu.InputError, "'12ab' does not fit ean13: 12 or 13 digits"),
    ("unknown symbology",
     lambda: pelu.Label().barcode(0, 0, "1", symbology="code11"),
     pelu.InputError, "symbology 'code11' is not one of code128"),
    ("rotation", lambda: pelu.Label().text(0, 0, "a", rotation=45),
     pelu.InputError, "rotation must be 0, 90, 180 or 270, not 45"),
    ("printer font outside Latin-1", lambda: pelu.Label().text(0, 0, "€"),
     pelu.InputError, "use TrueType text"),
    ("QR too large", lambda: pelu.Label().qr(0, 0, b"x" * 1300, level="H"),
     pelu.InputError, "1300 bytes do not fit one QR code at level H"),
    ("wide text too long", lambda: pelu.Label().truetype(0, 0, "€" * 257,
                                                         font=FONT),
     pelu.InputError, "at most 256"),
    ("missing font file", lambda: pelu.Label().truetype(
        0, 0, "a", font="/nonexistent/font.ttf"),
     pelu.FontError, "font file '/nonexistent/font.ttf' does not exist"),
    ("bad URI", lambda: pelu.connect("lpr://printer"),
     pelu.InputError, "bad printer URI 'lpr://printer': unknown scheme"),
    ("bad port", lambda: pelu.connect("tcp://127.0.0.1:70000"),
     pelu.InputError, "the port must be 1 to 65535"),
    ("unwritable file", lambda: pelu.connect("file:/nonexistent/dir/x"),
     pelu.TransportError, "cannot open '/nonexistent/dir/x'"),
]


@pytest.mark.parametrize(
    "name, make, error_class, message", REFUSED_BY_THE_PACKAGE,
    ids=[row[0] for row in REFUSED_BY_THE_PACKAGE])
def test_package_refusals_name_what_to_fix(name, make, error_class, message):
    with pytest.raises(error_class) as raised:
        make()
    assert message in str(raised.value)
    assert isinstance(raised.value, pelu.PeluError)


def test_refused_connection_is_a_transport_error():
    port = free_port()
    with pytest.raises(pelu.TransportError) as raised:
        pelu.connect(f"tcp://127.0.0.1:{port}")
    assert raised.value.code == 205
    assert f"127.0.0.1:{port}" in str(raised.value)
    assert "Connection refused" in str(raised.value)


def test_a_usb_printer_that_is_not_there_is_named():
    # No device of this made-up vendor is on any bus.
    with pytest.raises(pelu.TransportError) as raised:
        pelu.connect("usb://f0e1:0d0c")
    assert raised.value.code == 206
    assert "no USB printer f0e1:0d0c found" in str(raised.value)


def test_unresolvable_host_is_a_transport_error():
    with pytest.raises(pelu.TransportError) as raised:
        pelu.connect("tcp://bad..name:9100")
    assert raised.value.code == 205
    assert "bad..name" in str(raised.value)


def test_a_printer_that_goes_away_fails_the_send():
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def accept_and_reset() -> None:
        peer, _ = server.accept()
        # Closing with unread data resets the connection.
        peer.recv(1)
        peer.close()

    closer = threading.Thread(target=accept_and_reset)
    closer.start()
    try:
        with pelu.connect(f"tcp://127.0.0.1:{server.getsockname()[1]}") as p:
            label = pelu.Label(width_mm=50, length_mm=20)
            label.image(0, 0, pelu.Bitmap(800, 400, bytes(100 * 400)))
            with pytest.raises(pelu.TransportError) as raised:
                for _ in range(200):
                    p.print(label)
    finally:
        closer.join(30)
        server.close()
    assert raised.value.code in (202, 203)
    assert "printer" in str(raised.value)


def test_a_closed_printer_refuses_calls(emulator):
    printer = pelu.connect(emulator.uri)
    printer.close()
    printer.close()
    with pytest.raises(pelu.TransportError, match="is closed"):
        printer.print(pelu.Label().line(0, 0, 10))
    emulator.finish()


@pytest.mark.parametrize("variable, expected", [
    ("/nonexistent/libpelu.so.1",
     "cannot load libpelu from PELU_LIBRARY=/nonexistent/libpelu.so.1"),
])
def test_a_missing_library_is_named(variable, expected):
    script = ("import pelu\n"
              "try:\n"
              "    pelu.connect('file:/dev/null')\n"
              "except pelu.LibraryNotFoundError as error:\n"
              "    print(error)\n")
    environment = dict(os.environ, PELU_LIBRARY=variable)
    found = subprocess.run([sys.executable, "-c", script], env=environment,
                           capture_output=True, text=True, timeout=60,
                           check=True)
    assert expected in found.stdout


def test_without_pelu_library_the_soname_is_looked_for():
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PELU_LIBRARY", "LD_LIBRARY_PATH")}
    script = ("import pelu, pelu._native as n\n"
              "try:\n"
              "    n.library()\n"
              "    print('installed')\n"
              "except pelu.LibraryNotFoundError as error:\n"
              "    print(error)\n")
    found = subprocess.run([sys.executable, "-c", script], env=environment,
                           capture_output=True, text=True, timeout=60,
                           check=True)
    if found.stdout.strip() == "installed":
        pytest.skip("libpelu.so.1 is installed on this machine")
    assert "cannot load libpelu.so.1" in found.stdout
    assert "PELU_LIBRARY" in found.stdout
