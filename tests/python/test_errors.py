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


REFUSED_WHEN_ADDED = [
    # name, label change, error class, code, part of the message
    ("text too long", lambda label, tmp: label.text(10, 10, "x" * 300),
     pelu.InputError, 0, "/elements/2/text: is longer than 200 bytes"),
    ("line break", lambda label, tmp: label.text(10, 100, "a\nE\nb"),
     pelu.InputError, 0, "line break"),
    ("not a font file", lambda label, tmp: label.truetype(
        10, 10, "text", font=not_a_font(tmp)),
     pelu.InputError, 0, "cannot be opened as a font"),
    ("a file that is no font", lambda label, tmp: label.truetype(
        10, 10, "text", font="/etc/passwd"),
     pelu.InputError, 0, "font file '/etc/passwd' cannot be opened as a "
                         "font"),
]


@pytest.mark.parametrize(
    "name, change, error_class, code, message", REFUSED_WHEN_ADDED,
    ids=[row[0] for row in REFUSED_WHEN_ADDED])
def test_a_bad_element_is_refused_when_added_and_never_sent(
        emulator, tmp_path, name, change, error_class, code, message):
    label = pelu.Label(length_mm=20).line(0, 0, 100, 10).text(10, 50,
                                                              "FIRST")
    with pytest.raises(error_class) as raised:
        change(label, tmp_path)
    assert raised.value.code == code
    assert message in str(raised.value)
    assert len(label.elements) == 2
    with pelu.connect(emulator.uri) as printer:
        printer.print(label)
    emulator.finish()
    assert [e["type"] for e in emulator.report(1)["elements"]] == [
        "rectangle", "text"]


def test_a_label_with_a_bad_element_sends_nothing_at_all(emulator):
    # An element slipped past add() is still caught before the first byte.
    label = pelu.Label(length_mm=20).line(0, 0, 100, 10).text(10, 50,
                                                              "FIRST")
    label.elements.append(pelu.Text(10, 100, "x" * 300))
    with pelu.connect(emulator.uri) as printer:
        with pytest.raises(pelu.InputError, match="longer than 200 bytes"):
            printer.print(label)
        label.elements.pop()
        label.elements.append(pelu.Text(10, 100, "SECOND"))
        printer.print(label)
    emulator.finish()
    assert len(emulator.labels()) == 1
    assert [e.get("text") for e in emulator.report(1)["elements"]] == [
        None, "FIRST", "SECOND"]


def _bitmap(width: int, rows: int) -> pelu.Bitmap:
    return pelu.Bitmap(width, rows, bytes((width + 7) // 8 * rows))


REFUSED_BY_THE_PACKAGE = [
    ("data a symbology cannot take",
     lambda: pelu.Label().barcode(0, 0, "12ab", symbology="ean13"),
     pelu.InputError, '"12ab" does not fit ean13: 12 or 13 digits'),
    ("wrong ean13 check digit",
     lambda: pelu.Label().barcode(0, 0, "4006381333932", symbology="ean13"),
     pelu.InputError, '"4006381333932": wrong check digit for ean13, the '
                      'last digit should be 1'),
    ("wrong ean8 check digit",
     lambda: pelu.Label().barcode(0, 0, "96385075", symbology="ean8"),
     pelu.InputError, "wrong check digit for ean8, the last digit should "
                      "be 4"),
    ("wrong upca check digit",
     lambda: pelu.Label().barcode(0, 0, "036000291453", symbology="upca"),
     pelu.InputError, "wrong check digit for upca, the last digit should "
                      "be 2"),
    ("unknown symbology",
     lambda: pelu.Label().barcode(0, 0, "1", symbology="code11"),
     pelu.InputError, '/symbology: "code11" is not one of code128'),
    ("rotation", lambda: pelu.Label().text(0, 0, "a", rotation=45),
     pelu.InputError, "/rotation: must be 0, 90, 180 or 270"),
    ("printer font outside Latin-1", lambda: pelu.Label().text(0, 0, "€"),
     pelu.InputError, "holds a character outside Latin-1"),
    ("NUL in printer-font text", lambda: pelu.Label().text(0, 0, "a\0b"),
     pelu.InputError, "NUL"),
    ("QR too large", lambda: pelu.Label().qr(0, 0, b"x" * 1300, level="H"),
     pelu.InputError, "1300 bytes do not fit one QR code at level H"),
    ("wide text too long", lambda: pelu.Label().truetype(0, 0, "€" * 257,
                                                         font=FONT),
     pelu.InputError, "holds more than 256 characters"),
    ("narrow text too long", lambda: pelu.Label().truetype(0, 0, "a" * 257,
                                                           font=FONT),
     pelu.InputError, "holds more than 256 characters"),
    ("empty TrueType text", lambda: pelu.Label().truetype(0, 0, "",
                                                          font=FONT),
     pelu.InputError, "/text: is empty"),
    ("NUL in TrueType text", lambda: pelu.Label().truetype(0, 0, "a\0b",
                                                           font=FONT),
     pelu.InputError, "NUL"),
    ("glyph the font lacks", lambda: pelu.Label().truetype(0, 0, "a\u4e00",
                                                           font=FONT),
     pelu.InputError, "has no glyph for U+4E00"),
    ("unknown font family", lambda: pelu.Label().truetype(
        0, 0, "a", font="Nonexistent Family:bold"),
     pelu.InputError, 'no installed font has the family "Nonexistent '
                      'Family"'),
    ("missing font file", lambda: pelu.Label().truetype(
        0, 0, "a", font="/nonexistent/font.ttf"),
     pelu.InputError, "font file '/nonexistent/font.ttf' does not exist"),
    ("x beyond the label", lambda: pelu.Label(width_mm=50).text(
        400, 0, "a"),
     pelu.InputError, "400 lies beyond the label's width of 400 dots"),
    ("y beyond the label", lambda: pelu.Label(length_mm=20).line(
        0, 90000, 10),
     pelu.InputError, "90000 lies beyond the label's length of 160 dots"),
    ("image larger than the label", lambda: pelu.Label(width_mm=50).image(
        0, 0, _bitmap(401, 8)),
     pelu.InputError, "image is 401 dots wide, beyond the label's width of "
                      "400 dots"),
    ("no image", lambda: pelu.Label().image(0, 0, None),
     pelu.InputError, "not NoneType"),
    ("text that is no str", lambda: pelu.Label().text(0, 0, None),
     pelu.InputError, "text must be a str, not NoneType"),
    ("a huge number", lambda: pelu.Label().line(0, 0, 10 ** 5000),
     pelu.InputError, "length must be a whole number within 32 bits, not a "
                      "number of thousands of digits"),
    ("a bad value is quoted short and escaped",
     lambda: pelu.Label().barcode(0, 0, "\x1b[2J" + "9" * 10 ** 6),
     pelu.InputError, '"\\x1b[2J99999'),
    ("an element added to a label read from JSON",
     lambda: pelu.label_from_dict({"elements": []}).line(0, 0, 10),
     pelu.InputError, "add them to the label file instead"),
    ("bad URI", lambda: pelu.connect("lpr://printer"),
     pelu.InputError, "bad printer URI 'lpr://printer': unknown scheme"),
    ("URI that is no str", lambda: pelu.connect(123),
     pelu.InputError, "the printer URI must be a str, not int"),
    ("bad port", lambda: pelu.connect("tcp://127.0.0.1:70000"),
     pelu.InputError, "the port must be 1 to 65535"),
    ("unwritable file", lambda: pelu.connect("file:/nonexistent/dir/x"),
     pelu.TransportError, 'cannot open "/nonexistent/dir/x"'),
    ("negative time-out", lambda: pelu.connect("file:/dev/null",
                                               timeout=-1),
     pelu.InputError, "timeout must be a number of seconds above 0"),
    ("time-out of zero", lambda: pelu.connect("file:/dev/null", timeout=0),
     pelu.InputError, "or None, not \"0\""),
    ("time-out that is no number", lambda: pelu.connect(
        "file:/dev/null", timeout="5"),
     pelu.InputError, "timeout must be a number of seconds"),
    ("time-out beyond a C int of milliseconds", lambda: pelu.connect(
        "file:/dev/null", timeout=1e10),
     pelu.InputError, "at most 2147483"),
]


@pytest.mark.parametrize(
    "name, make, error_class, message", REFUSED_BY_THE_PACKAGE,
    ids=[row[0] for row in REFUSED_BY_THE_PACKAGE])
def test_package_refusals_name_what_to_fix(name, make, error_class, message):
    with pytest.raises(error_class) as raised:
        make()
    assert message in str(raised.value)
    assert isinstance(raised.value, pelu.PeluError)
    assert len(str(raised.value)) < 300


REFUSED_BY_A_PRINTER = [
    ("print of no label", lambda p: p.print("label"),
     "print takes a pelu.Label, not str"),
    ("print_all of no labels", lambda p: p.print_all(5),
     "print_all takes labels, not int"),
    ("send of a number", lambda p: p.send(5), "send takes bytes, not int"),
    ("command of None", lambda p: p.command(None),
     "a command line is a str, not NoneType"),
    ("command with a line break", lambda p: p.command("~S\r\nA3,0,0,INJ"),
     'command line "~S\\r\\nA3,0,0,INJ" holds a line break'),
    ("command with NUL", lambda p: p.command("~S\0"), "NUL"),
    ("receive of a terabyte", lambda p: p.receive(10 ** 12),
     "receive size must be a whole number from 1 to 16777216"),
    ("receive of nothing", lambda p: p.receive(0),
     "receive size must be a whole number from 1"),
]


def test_an_image_file_beyond_the_bound_is_refused_unread(tmp_path):
    # A file that is no PNG goes to Pillow, within the engine's bound.
    photo = tmp_path / "huge.jpg"
    with open(photo, "wb") as file:
        file.write(b"\xff\xd8\xff")
        file.truncate(65 * 1024 * 1024)
    with pytest.raises(pelu.InputError, match="larger than 67108864 bytes"):
        pelu.Label().image(0, 0, photo)


@pytest.mark.parametrize("name, call, message", REFUSED_BY_A_PRINTER,
                         ids=[row[0] for row in REFUSED_BY_A_PRINTER])
def test_a_printer_refuses_bad_calls_and_sends_nothing(tmp_path, name, call,
                                                       message):
    stream = tmp_path / "stream"
    with pelu.connect(f"file:{stream}") as printer:
        with pytest.raises(pelu.InputError) as raised:
            call(printer)
    assert message in str(raised.value)
    assert stream.read_bytes() == b""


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
            label = pelu.Label(width_mm=104, length_mm=60)
            label.image(0, 0, pelu.Bitmap(800, 400, bytes(100 * 400)))
            with pytest.raises(pelu.TransportError) as raised:
                for _ in range(200):
                    p.print(label)
    finally:
        closer.join(30)
        server.close()
    assert raised.value.code in (202, 203)
    assert "printer" in str(raised.value)


def stalled_listener(family: socket.AddressFamily,
                     host: str) -> socket.socket:
    """A peer that accepts and then reads nothing; a small receive buffer
    fills soon."""
    server = socket.socket(family)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    server.bind((host, 0))
    server.listen(1)
    return server


STALLED_SENDS = [
    ("raw bytes", lambda printer: printer.send(bytes(64 * 1024 * 1024))),
    ("labels", lambda printer: [printer.print(pelu.Label(
        width_mm=104, length_mm=60).image(0, 0, pelu.Bitmap(
            800, 400, bytes(100 * 400)))) for _ in range(2000)]),
]


@pytest.mark.parametrize("family, host", [
    (socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")],
    ids=["IPv4", "IPv6"])
@pytest.mark.parametrize("name, send", STALLED_SENDS,
                         ids=[row[0] for row in STALLED_SENDS])
def test_a_printer_that_stops_reading_fails_the_send_after_the_timeout(
        family, host, name, send):
    with stalled_listener(family, host) as server:
        port = server.getsockname()[1]
        uri = f"tcp://[{host}]:{port}" if family == socket.AF_INET6 else \
            f"tcp://{host}:{port}"
        with pelu.connect(uri, timeout=0.2) as printer:
            peer, _ = server.accept()
            # A send that ignored the time-out would wait for ever; the
            # reset then ends it with another reason than the time-out's.
            watchdog = threading.Timer(30, peer.close)
            watchdog.start()
            with pytest.raises(pelu.TransportError) as raised:
                send(printer)
            watchdog.cancel()
            # Closed with unread data, the peer resets the connection, so
            # the close does not wait for it.
            peer.close()
    assert raised.value.code == 208
    assert "the printer took no data for 200 ms" in str(raised.value)
    assert f"cannot send to {uri}" in str(raised.value)


def test_the_timeout_belongs_to_its_printer(emulator, tmp_path):
    # A bounded printer leaves the others waiting as long as it takes.
    with stalled_listener(socket.AF_INET, "127.0.0.1") as server:
        stalled = pelu.connect(f"tcp://127.0.0.1:{server.getsockname()[1]}",
                               timeout=0.2)
        with pelu.connect(emulator.uri) as patient, stalled:
            peer, _ = server.accept()
            with pytest.raises(pelu.TransportError, match="200 ms"):
                stalled.send(bytes(64 * 1024 * 1024))
            peer.close()
            patient.print(pelu.Label(length_mm=20).text(10, 10, "PATIENT"))
    emulator.finish()
    assert emulator.report(1)["elements"][0]["text"] == "PATIENT"


def test_a_closed_printer_refuses_calls(emulator):
    printer = pelu.connect(emulator.uri)
    printer.close()
    printer.close()
    with pytest.raises(pelu.TransportError, match="is closed"):
        printer.print(pelu.Label().line(0, 0, 10))
    emulator.finish()


@pytest.mark.parametrize("variable, value, expected", [
    ("PELU_LIBRARY", "/nonexistent/libpelu.so.1",
     "cannot load libpelu from PELU_LIBRARY=/nonexistent/libpelu.so.1"),
    ("PELU_LABEL_LIBRARY", "/nonexistent/libpelu-label.so.1",
     "cannot load the label engine from "
     "PELU_LABEL_LIBRARY=/nonexistent/libpelu-label.so.1"),
])
def test_a_missing_library_is_named(variable, value, expected):
    script = ("import pelu\n"
              "try:\n"
              "    pelu.connect('file:/dev/null')\n"
              "except pelu.LibraryNotFoundError as error:\n"
              "    print(error)\n")
    environment = dict(os.environ, **{variable: value})
    found = subprocess.run([sys.executable, "-c", script], env=environment,
                           capture_output=True, text=True, timeout=60,
                           check=True)
    assert expected in found.stdout


def test_the_engine_beside_pelu_library_is_found():
    # A build tree keeps both libraries in one folder.
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PELU_LABEL_LIBRARY", "LD_LIBRARY_PATH")}
    script = ("import pelu, pelu._native as n\n"
              "print(n.engine()._name)\n")
    found = subprocess.run([sys.executable, "-c", script], env=environment,
                           capture_output=True, text=True, timeout=60,
                           check=True)
    beside = os.path.join(os.path.dirname(os.environ["PELU_LIBRARY"]),
                          "libpelu-label.so.1")
    assert found.stdout.strip() == os.path.abspath(beside)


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
