"""What the pelu-printer server tests share beyond printing_system: a server
with options of the test's choosing, documents that name themselves, jobs
sent with ipptool and followed to their end, and printers that fail."""

import json
import os
import socket
import struct
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from printing_system import (PrinterApp, Process, can_connect, free_port,
                             run, wait_until)

HERE = Path(__file__).parent
SUBMIT_TEST = HERE / "submit.test"
JOB_STATES_TEST = HERE / "job-states.test"
ENDED = {7: "canceled", 8: "aborted", 9: "completed"}


class Server(PrinterApp):
    """pelu-printer server as PrinterApp starts it, with extra server
    options, or without listen-hostname to see the default. One started
    again with the name and port of an earlier one runs on its state."""

    def __init__(self, binary, workspace, *options, name="server",
                 listen="localhost", port=None):
        self.binary = binary
        self.home = workspace.dir(name)
        self.port = port or free_port()
        self.env = dict(os.environ, SNAP_COMMON=str(self.home))
        self.log = self.home / "server.log"
        arguments = [binary, "server", "-o", f"server-port={self.port}",
                     "-o", f"spool-directory={workspace.dir(name + '-spool')}",
                     "-o", f"log-file={self.log}", "-o", "log-level=debug",
                     "-o", "server-options=no-tls"]
        if listen:
            arguments += ["-o", f"listen-hostname={listen}"]
        for option in options:
            arguments += ["-o", option]
        self.process = Process(arguments, self.home / "server.out", self.env)
        socket_path = self.home / "pelu-printer.sock"
        wait_until(lambda: can_connect(self.port) and socket_path.exists(),
                   "pelu-printer to listen", 30)

    def listening(self):
        """The addresses the server listens on, as ss shows them."""
        listing = run(["ss", "-Hltnp"]).stdout
        mark = f"pid={self.process.process.pid},"
        return [line.split()[3] for line in listing.splitlines()
                if mark in line]


def native_label(name=None, graphic_rows=8, bytes_per_row=2):
    """A one-label stream that prints its own name (if any) and a graphic
    of the given size."""
    rows = bytes([0xAA] * bytes_per_row * graphic_rows)
    text = f"A3,10,10,1,1,0,0,{name}\r\n".encode() if name else b""
    return (b"^Q25,3\r\n" + text +
            f"Q10,60,{bytes_per_row},{graphic_rows}\r".encode() + rows +
            b"E\r\n")


def png_chunk(kind, data):
    body = kind + data
    return (struct.pack(">I", len(data)) + body +
            struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF))


def png_chunks(data):
    at, chunks = 8, []
    while at < len(data):
        length, = struct.unpack(">I", data[at:at + 4])
        chunks.append((data[at + 4:at + 8], data[at + 8:at + 8 + length]))
        at += 12 + length
    return chunks


def without_resolution(path):
    """Rewrites a PNG without its pHYs chunk, as many tools write them."""
    data = Path(path).read_bytes()
    kept = b"".join(png_chunk(kind, body) for kind, body in png_chunks(data)
                    if kind != b"pHYs")
    Path(path).write_bytes(data[:8] + kept)


def png_header_only(width, height, depth=8, colour=0):
    """A PNG signature and an IHDR with a right checksum, nothing after."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)


def submit(app, printer, path, name, filetype, media="oe_4x6-label_4x6in",
           scaling="auto"):
    return run(["ipptool", "-t", "-d", f"format={filetype}", "-d",
                f"media={media}", "-d", f"scaling={scaling}", "-d",
                f"name={name}", "-f", str(path), app.uri(printer),
                str(SUBMIT_TEST)], check=False, timeout=120)


def submit_all(app, printer, jobs, filetype):
    """Sends every (name, path) at once, one ipptool each; their results."""
    with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
        return list(pool.map(
            lambda job: submit(app, printer, job[1], job[0], filetype), jobs))


def jobs_of(app, printer):
    """Every job of the printer: a dict of its attributes each. ipptool 2.4
    writes one "key": value line per attribute but runs the jobs together
    in one object, so a job starts where a key comes again."""
    result = run(["ipptool", "-j", app.uri(printer), str(JOB_STATES_TEST)],
                 check=False)
    jobs, job = [], None
    for line in result.stdout.splitlines():
        key, colon, value = line.strip().rstrip(",").partition(": ")
        if not colon or not key.startswith('"'):
            continue
        key = json.loads(key)
        if key == "group-tag":
            job = {} if json.loads(value) == "job-attributes-tag" else None
            if job is not None:
                jobs.append(job)
            continue
        if job is None:
            continue
        if key in job:
            job = {}
            jobs.append(job)
        job[key] = json.loads(value)
    return jobs


def wait_jobs_ended(app, printer, count, seconds=120):
    def ended():
        jobs = jobs_of(app, printer)
        done = [j for j in jobs if j.get("job-state") in ENDED]
        return len(done) >= count and jobs
    return wait_until(ended, f"{count} jobs on {printer} to end", seconds)


def reasons(job):
    value = job.get("job-state-reasons", [])
    return value if isinstance(value, list) else [value]


class FailingPrinter:
    """A TCP printer that fails: it resets each connection once it has read
    `take` bytes (0: at once); `failures` connections fail, then it reads
    every byte as a good printer does."""

    def __init__(self, take=0, failures=1):
        self.take, self.failures = take, failures
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.good = []
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _reset(self, connection):
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                              struct.pack("ii", 1, 0))
        connection.close()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            if self.failures > 0:
                self.failures -= 1
                got = 0
                while got < self.take:
                    chunk = connection.recv(min(4096, self.take - got))
                    if not chunk:
                        break
                    got += len(chunk)
                self._reset(connection)
                continue
            received = bytearray()
            with connection:
                while chunk := connection.recv(65536):
                    received += chunk
            with self.lock:
                self.good.append(bytes(received))

    def received(self):
        with self.lock:
            return list(self.good)

    def stop(self):
        self.listener.close()


class ClosingPrinter:
    """A TCP printer that closes the connection after each label, as one
    that restarts between jobs or drops idle connections."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.labels = []
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            received = bytearray()
            with connection:
                while not received.endswith(b"E\r\n"):
                    chunk = connection.recv(65536)
                    if not chunk:
                        break
                    received += chunk
            with self.lock:
                self.labels.append(bytes(received))

    def received(self):
        with self.lock:
            return list(self.labels)

    def stop(self):
        self.listener.close()


def raw_http(port, request, read=True):
    """Sends bytes as they are and returns the status line of the reply."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as peer:
        peer.sendall(request)
        if not read:
            return b""
        reply = b""
        while b"\r\n" not in reply:
            chunk = peer.recv(4096)
            if not chunk:
                break
            reply += chunk
        return reply.split(b"\r\n", 1)[0]


def ipp_attribute(tag, name, value):
    value = value.encode() if isinstance(value, str) else value
    return (bytes([tag]) + struct.pack(">H", len(name)) + name.encode() +
            struct.pack(">H", len(value)) + value)


def print_job_request(uri, format_name):
    """An IPP Print-Job request without its document."""
    return (b"\x02\x00\x00\x02\x00\x00\x00\x01\x01" +
            ipp_attribute(0x47, "attributes-charset", "utf-8") +
            ipp_attribute(0x48, "attributes-natural-language", "en") +
            ipp_attribute(0x45, "printer-uri", uri) +
            ipp_attribute(0x42, "requesting-user-name", "test") +
            ipp_attribute(0x49, "document-format", format_name) + b"\x03")


class SlowRelay:
    """A loopback printer in front of another that reads a small block at a
    time while `slow` is set, so a long job is still printing when the test
    acts; each connection is relayed to the printer at `port` as it comes."""

    def __init__(self, port):
        self.target = port
        self.slow = True
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.relayed = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(connection,),
                             daemon=True).start()

    def _relay(self, connection):
        with connection, socket.create_connection(
                ("127.0.0.1", self.target), timeout=30) as printer:
            while True:
                try:
                    chunk = connection.recv(1024 if self.slow else 65536)
                except OSError:  # the sender died and reset the connection
                    return
                if not chunk:
                    return
                printer.sendall(chunk)
                with self.lock:
                    self.relayed += len(chunk)
                if self.slow:
                    time.sleep(0.01)

    def received(self):
        with self.lock:
            return self.relayed

    def stop(self):
        self.listener.close()
