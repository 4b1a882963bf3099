"""Connections: the context manager releases what it opened, and several
printers in one process each receive exactly their own labels."""

from __future__ import annotations

import os
import socket
import struct
import subprocess
import sys
import threading

import pytest

import pelu


def open_descriptors() -> set:
    return set(os.listdir("/proc/self/fd"))


def label_with(text: str) -> pelu.Label:
    return pelu.Label(width_mm=80, length_mm=20).text(10, 10, text)


def texts(emulator) -> list:
    return [emulator.report(number)["elements"][0]["text"]
            for number in range(1, len(emulator.labels()) + 1)]


@pytest.mark.parametrize("leave", ["normally", "by an exception"])
def test_the_context_manager_closes_the_socket(emulator, leave):
    before = open_descriptors()
    with pytest.raises(KeyError) if leave != "normally" else _nothing():
        with pelu.connect(emulator.uri) as printer:
            assert len(open_descriptors() - before) == 1
            printer.print(label_with("one"))
            if leave != "normally":
                raise KeyError("stop")
    assert printer.closed
    assert open_descriptors() == before
    # pelu-emu --once ends when the library has closed its connection.
    emulator.finish()
    assert texts(emulator) == ["one"]


class _nothing:
    def __enter__(self) -> None:
        return None

    def __exit__(self, *exc_info: object) -> bool:
        return False


def test_a_file_destination_is_closed_and_holds_the_stream(tmp_path):
    before = open_descriptors()
    path = tmp_path / "stream.bin"
    with pelu.connect(f"file:{path}") as printer:
        printer.print(pelu.Label(width_mm=50, length_mm=20).line(1, 2, 3, 4))
    assert open_descriptors() == before
    assert path.read_bytes() == b"^Q20,3\r^H8\r^S4\rLo,1,2,4,6\r\nE\r\n"


def test_two_printers_used_in_turn_each_receive_their_own(emulator_factory):
    first_emulator, second_emulator = emulator_factory(), emulator_factory()
    # One gathers its sends and one does not: each record keeps its own.
    with pelu.connect(first_emulator.uri, gather=True) as first, \
            pelu.connect(second_emulator.uri, gather=False) as second:
        order = [(first, "A1"), (second, "B1"), (second, "B2"),
                 (first, "A2"), (second, "B3"), (first, "A3")]
        for printer, text in order:
            printer.print(label_with(text))
    first_emulator.finish()
    second_emulator.finish()
    assert texts(first_emulator) == ["A1", "A2", "A3"]
    assert texts(second_emulator) == ["B1", "B2", "B3"]


def test_closing_one_printer_leaves_the_other_working(emulator_factory,
                                                      tmp_path):
    kept_emulator, closed_emulator = emulator_factory(), emulator_factory()
    stream = tmp_path / "third.bin"
    kept = pelu.connect(kept_emulator.uri)
    with pelu.connect(closed_emulator.uri) as closed, \
            pelu.connect(f"file:{stream}") as third:
        kept.print(label_with("kept 1"))
        closed.print(label_with("closed 1"))
        third.print(label_with("third"))
    kept.print(label_with("kept 2"))
    kept.close()
    kept_emulator.finish()
    closed_emulator.finish()
    assert texts(kept_emulator) == ["kept 1", "kept 2"]
    assert texts(closed_emulator) == ["closed 1"]
    assert b"third" in stream.read_bytes() and b"kept" not in \
        stream.read_bytes()


def test_threads_printing_to_their_own_printers(emulator_factory):
    emulators = [emulator_factory() for _ in range(3)]
    printers = [pelu.connect(emulator.uri) for emulator in emulators]
    failures = []

    def print_many(index: int) -> None:
        try:
            for number in range(15):
                printers[index].print(label_with(f"P{index} {number}"))
        except pelu.PeluError as error:  # pragma: no cover - shown below
            failures.append(error)

    threads = [threading.Thread(target=print_many, args=(index,))
               for index in range(len(printers))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(120)
    for printer in printers:
        printer.close()
    assert not failures
    for index, emulator in enumerate(emulators):
        emulator.finish()
        assert texts(emulator) == [f"P{index} {number}" for number in
                                   range(15)]


def test_the_uri_forms_of_the_tool():
    cases = {
        "tcp://printer": ("tcp", "printer", 9100),
        "tcp://10.0.0.7:6101/": ("tcp", "10.0.0.7", 6101),
        "tcp://[::1]:9100": ("tcp", "::1", 9100),
        "tcp://[fe80::1:2]": ("tcp", "fe80::1:2", 9100),
        "usb": ("usb", None, None),
        "usb://1209:00Ff": ("usb", 0x1209, 0x00FF),
        "file:/dev/usb/lp0": ("file", "/dev/usb/lp0", None),
        "file:///tmp/x": ("file", "/tmp/x", None),
        "-": ("stdout", None, None),
    }
    for uri, (kind, first, second) in cases.items():
        where = pelu.parse_uri(uri)
        assert where.kind == kind, uri
        if kind == "tcp":
            assert (where.host, where.port) == (first, second), uri
        elif kind == "usb":
            assert (where.vendor_id, where.product_id) == (first, second), uri
        elif kind == "file":
            assert where.path == first, uri


def test_a_printer_never_closed_is_closed_when_collected(emulator):
    import gc

    before = open_descriptors()
    printer = pelu.connect(emulator.uri)
    printer.print(label_with("dropped"))
    del printer
    gc.collect()
    assert open_descriptors() == before
    emulator.finish()
    assert texts(emulator) == ["dropped"]


def test_an_ipv6_printer_receives_the_label_whole():
    server = socket.socket(socket.AF_INET6)
    server.bind(("::1", 0))
    server.listen(1)
    received = bytearray()

    def receive_all() -> None:
        peer, _ = server.accept()
        with peer:
            while chunk := peer.recv(65536):
                received.extend(chunk)

    reader = threading.Thread(target=receive_all)
    reader.start()
    label = label_with("IPV6")
    try:
        with pelu.connect(f"tcp://[::1]:{server.getsockname()[1]}") as p:
            p.print(label)
    finally:
        reader.join(30)
        server.close()
    assert bytes(received) == label.stream()


def test_an_ipv6_host_without_brackets_is_refused():
    with pytest.raises(pelu.InputError, match="expected tcp://HOST"):
        pelu.connect("tcp://::1:9100")


# The library prints its socket lines (its debug lines, and a receive
# error always) and USB lines on standard output; the package sends them to
# standard error.
QUIET_SCRIPT = """
import ctypes, sys
import pelu, pelu._native as native
with pelu.connect(sys.argv[2]) as printer:
    try:
        printer.status()
    except pelu.TransportError as error:
        print("status:", error, file=sys.stderr)
ctypes.c_int.in_dll(native.library(), "PeluDebug").value = 1
with pelu.connect(sys.argv[1]) as printer:
    printer.print(pelu.Label().text(10, 10, "QUIET"))
try:
    pelu.connect("usb://f0e1:0d0c")
except pelu.TransportError as error:
    print("reason:", error, file=sys.stderr)
"""


def resetting_listener() -> socket.socket:
    """A peer that reads the status query and resets the connection."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def reset() -> None:
        peer, _ = server.accept()
        # The whole line: the library may write it in pieces, and a reset
        # before the last would fail the send instead of the read.
        query = b""
        while not query.endswith(b"\r\n"):
            piece = peer.recv(16)
            if not piece:
                break
            query += piece
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                        struct.pack("ii", 1, 0))
        peer.close()

    threading.Thread(target=reset, daemon=True).start()
    return server


def test_the_library_lines_stay_off_standard_output(emulator):
    with resetting_listener() as resetter:
        finished = subprocess.run(
            [sys.executable, "-c", QUIET_SCRIPT, emulator.uri,
             f"tcp://127.0.0.1:{resetter.getsockname()[1]}"],
            capture_output=True, text=True, timeout=60, check=False)
    emulator.finish()
    assert finished.returncode == 0, finished.stderr
    assert finished.stdout == ""
    assert "[Read] Socket Error" in finished.stderr
    assert "status: cannot read from tcp://127.0.0.1:" in finished.stderr
    assert "Connection reset by peer" in finished.stderr
    assert "[sendbuf]Send to Socket" in finished.stderr
    assert "reason: cannot open the USB printer (usb://f0e1:0d0c): no USB " \
           "printer f0e1:0d0c found" in finished.stderr
    assert emulator.report(1)["elements"][0]["text"] == "QUIET"


@pytest.mark.parametrize("reply", [b"READY\r\n", b"READY\0AFTER A NUL\r\n",
                                   b"PAUSED\x1b[2J\r\n"])
def test_a_reply_arrives_whole_past_a_nul(reply):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)

    def answer() -> None:
        peer, _ = server.accept()
        with peer:
            peer.recv(64)  # the status query
            peer.sendall(reply)
            peer.recv(64)  # until the package closes

    responder = threading.Thread(target=answer)
    responder.start()
    try:
        with pelu.connect(f"tcp://127.0.0.1:{server.getsockname()[1]}") as p:
            p.command("~S")
            assert p.receive() == reply
    finally:
        responder.join(30)
        server.close()
