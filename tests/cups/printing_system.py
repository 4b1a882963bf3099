"""Pieces of the real printing system for the end-to-end tests, each in a
temporary directory that user lp can read, on loopback ports of its own, and
stopped when the test ends: pelu-emu, pelu-printer, a cupsd, a raw sink.
Every wait is bounded."""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

WAIT_SECONDS = 60


def free_port():
    """A loopback port nobody holds now (servers that cannot bind port 0
    themselves get one this way)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, what, seconds=WAIT_SECONDS, failure=None):
    """condition's first true result; failure, when given, returns the
    reason why waiting on is pointless (or nothing), and stops the wait."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        reason = failure() if failure else None
        if reason:
            raise AssertionError(f"gave up waiting for {what}:\n{reason}")
        time.sleep(0.1)
    reason = failure() if failure else None
    raise TimeoutError(f"timed out after {seconds} s waiting for {what}"
                       + (f":\n{reason}" if reason else ""))


def can_connect(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def run(arguments, env=None, check=True, timeout=WAIT_SECONDS):
    result = subprocess.run(arguments, env=env, capture_output=True,
                            text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError(f"{arguments[0]} failed ({result.returncode}):\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


class Workspace:
    """A temporary directory readable by user lp (cupsd runs filters as lp),
    removed at the end."""

    def __init__(self, name):
        self.path = Path(tempfile.mkdtemp(prefix=f"pelu-{name}-", dir="/tmp"))
        self.path.chmod(0o755)

    def dir(self, name):
        path = self.path / name
        path.mkdir(mode=0o755, exist_ok=True)
        path.chmod(0o755)
        return path

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def _end_with_parent():
    """Child side of a fork: SIGTERM when the test process dies, even by
    SIGKILL at a CTest time-out, so no daemon outlives its test."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Process:
    """A daemon started for one test: SIGTERM at the end, SIGKILL when it
    does not go within ten seconds."""

    def __init__(self, arguments, log, env=None):
        self.log = open(log, "wb")
        self.process = subprocess.Popen(arguments, stdout=self.log,
                                        stderr=subprocess.STDOUT, env=env,
                                        start_new_session=True,
                                        preexec_fn=_end_with_parent)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
        self.log.close()


class Emulator:
    def __init__(self, binary, workspace, name="emu"):
        self.out = workspace.dir(name)
        port_file = workspace.path / f"{name}.port"
        self.process = Process([binary, "--listen", "127.0.0.1:0",
                                "--port-file", str(port_file),
                                "--out", str(self.out)],
                               workspace.path / f"{name}.log")
        self.port = int(wait_until(
            lambda: port_file.exists() and port_file.read_text().strip(),
            "pelu-emu to listen", 20))

    def reports(self):
        return sorted(self.out.glob("label-*.json"))

    def count(self):
        return len(self.reports())

    def wait_labels(self, count, seconds=WAIT_SECONDS, failure=None):
        """The JSON reports once at least count labels exist and no new one
        has come for half a second."""
        wait_until(lambda: self.count() >= count,
                   f"{count} labels on pelu-emu", seconds, failure)
        settled = self.count()
        while True:
            time.sleep(0.5)
            if self.count() == settled:
                break
            settled = self.count()
        return [json.loads(path.read_text()) for path in self.reports()]

    def image(self, report):
        return self.out / report["image"]

    def stop(self):
        self.process.stop()


class RawSink:
    """A TCP printer that records every connection's bytes, in order. A slow
    sink takes a small block at a time, so a long job is still arriving when
    the test cancels it."""

    def __init__(self, slow=False):
        self.slow = slow
        self.listener = socket.socket()
        if slow:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF,
                                     4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.last_byte = None  # time.perf_counter() of the latest byte
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            received = bytearray()
            with self.lock:
                self.connections.append(received)
            with connection:
                while chunk := connection.recv(1024 if self.slow else 65536):
                    with self.lock:
                        received.extend(chunk)
                        self.last_byte = time.perf_counter()
                    if self.slow:
                        time.sleep(0.01)
            with self.lock:
                self.connections[-1] = bytes(received)

    def received(self):
        with self.lock:
            return sum(len(c) for c in self.connections)

    def finished(self):
        """Bytes of the connections that have ended."""
        with self.lock:
            return [c for c in self.connections if isinstance(c, bytes)]

    def wait_connections(self, count, seconds=WAIT_SECONDS, failure=None):
        return wait_until(lambda: len(self.finished()) >= count and
                          self.finished(), f"{count} jobs at the sink",
                          seconds, failure)

    def stop(self):
        self.listener.close()


class PrinterApp:
    """pelu-printer server with its state, socket, spool and log in the
    workspace (SNAP_COMMON keeps it off /var/lib and /run)."""

    def __init__(self, binary, workspace, log_level="debug"):
        self.binary = binary
        self.home = workspace.dir("pelu-printer")
        self.port = free_port()
        self.env = dict(os.environ, SNAP_COMMON=str(self.home))
        self.log = self.home / "server.log"
        self.process = Process(
            [binary, "server", "-o", f"server-port={self.port}",
             "-o", "listen-hostname=localhost",
             "-o", f"spool-directory={workspace.dir('pelu-spool')}",
             "-o", f"log-file={self.log}", "-o", f"log-level={log_level}",
             "-o", "server-options=no-tls"],
            self.home / "server.out", self.env)
        socket_path = self.home / "pelu-printer.sock"
        wait_until(lambda: can_connect(self.port) and socket_path.exists(),
                   "pelu-printer to listen", 30)

    def command(self, *arguments, check=True):
        return run([self.binary, *arguments], env=self.env, check=check)

    def uri(self, printer=None):
        path = f"/ipp/print/{printer}" if printer else "/ipp/print"
        return f"ipp://127.0.0.1:{self.port}{path}"

    def stop(self):
        self.process.stop()


CUPSD_CONF = """\
Listen 127.0.0.1:{port}
LogLevel debug
MaxLogSize 0
Browsing No
DefaultAuthType None
WebInterface No
MaxJobTime 120
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
"""

CUPS_FILES_CONF = """\
ServerRoot {root}/etc
StateDir {root}/state
CacheDir {root}/cache
RequestRoot {root}/spool
TempDir {root}/spool/tmp
ServerBin {root}/serverbin
AccessLog {root}/log/access_log
ErrorLog {root}/log/error_log
PageLog {root}/log/page_log
FileDevice No
Sandboxing Relaxed
"""


# What cupsd's log says when a filter or backend could not do its work:
# waiting for the job's labels any longer would only end in a time-out.
JOB_FAILURES = re.compile(
    r"error while loading shared libraries|Job stopped due to |"
    r"\) stopped with status [1-9]|\) crashed on signal|"
    r"Backend returned status [1-9]")


class Cupsd:
    """A cupsd of the test's own: configuration, state, spool and logs in the
    workspace, its own port, and a ServerBin that holds CUPS's programs with
    rastertopelu among the filters. The machine's CUPS is not touched.

    cupsd runs filters as user lp, who may not read the build tree (a
    checkout under /root is 0700), so the queue gets a copy of rastertopelu
    and of the build's libraries it loads, in the workspace."""

    def __init__(self, workspace, filter_binary, system_serverbin):
        self.root = workspace.dir("cups")
        for name in ("etc", "state", "cache", "spool", "spool/tmp", "log",
                     "etc/ppd"):
            (self.root / name).mkdir(parents=True, exist_ok=True)
            (self.root / name).chmod(0o755)
        (self.root / "spool").chmod(0o710)
        shutil.chown(self.root / "spool", group="lp")
        (self.root / "spool/tmp").chmod(0o1777)
        self._make_serverbin(Path(system_serverbin), Path(filter_binary))
        self._copy_build_libraries(Path(filter_binary))
        self._check_filter_loads_as_lp()
        self.port = free_port()
        (self.root / "etc/cupsd.conf").write_text(
            CUPSD_CONF.format(port=self.port))
        self.files_conf = self.root / "etc/cups-files.conf"
        self.files_conf.write_text(CUPS_FILES_CONF.format(root=self.root))
        self.env = dict(os.environ, CUPS_SERVER=f"127.0.0.1:{self.port}")
        self.process = Process(
            ["cupsd", "-f", "-c", str(self.root / "etc/cupsd.conf"),
             "-s", str(self.files_conf)], self.root / "log/cupsd.out")
        wait_until(lambda: can_connect(self.port), "cupsd to listen", 30)

    def _copy_build_libraries(self, filter_binary):
        """Copies the libraries the filter loads from the build tree into
        the ServerBin, in the same places relative to the filter's folder:
        the build gives rastertopelu a run path relative to itself, and
        libpelu finds its engine through its own."""
        build = filter_binary.parent.parent
        serverbin = self.root / "serverbin"
        listing = run(["ldd", str(filter_binary)]).stdout
        for path in re.findall(r"=> (/\S+)", listing):
            library = Path(path)
            if not library.is_relative_to(build):
                continue
            target = serverbin / library.relative_to(build)
            for folder in reversed(target.relative_to(serverbin).parents):
                (serverbin / folder).mkdir(mode=0o755, exist_ok=True)
            shutil.copy(library, target)
            target.chmod(0o755)

    def _check_filter_loads_as_lp(self):
        """Runs the queue's copy of rastertopelu as lp, as cupsd will: a
        library lp cannot load fails the test now, with the loader's reason,
        instead of every job timing out later."""
        filter_copy = self.root / "serverbin/filter/rastertopelu"
        try:
            result = subprocess.run(
                [str(filter_copy), "--help"], user="lp", capture_output=True,
                text=True, timeout=WAIT_SECONDS)
        except PermissionError as error:
            raise AssertionError(
                f"user lp cannot run {filter_copy}, as cupsd would: a folder "
                f"above it is closed to others ({error})") from error
        if result.returncode != 0:
            raise AssertionError(
                "rastertopelu does not start as user lp, as cupsd runs it "
                f"(status {result.returncode}):\n{result.stderr}")

    def _make_serverbin(self, system, filter_binary):
        serverbin = self.root / "serverbin"
        serverbin.mkdir(mode=0o755)
        for entry in system.iterdir():
            if entry.name != "filter":
                (serverbin / entry.name).symlink_to(entry)
        filters = serverbin / "filter"
        filters.mkdir(mode=0o755)
        # An installed rastertopelu stays out: the build's is the one tested,
        # and copying through a link would overwrite the machine's.
        for entry in (system / "filter").iterdir():
            if entry.name != "rastertopelu":
                (filters / entry.name).symlink_to(entry)
        shutil.copy(filter_binary, filters / "rastertopelu")
        (filters / "rastertopelu").chmod(0o755)

    def command(self, *arguments, check=True):
        return run(list(arguments), env=self.env, check=check)

    def add_queue(self, name, *arguments):
        """lpadmin, then a wait until the queue's PPD is in use: a driverless
        queue gets its PPD from the printer in the background, and a job
        sent before that goes out raw."""
        self.command("lpadmin", "-p", name, "-E", *arguments)
        wait_until(lambda: "PageSize" in self.command(
            "lpoptions", "-p", name, "-l", check=False).stdout,
            f"queue {name} to get its PPD", 30)

    def job_ids(self):
        listing = self.command("lpstat", "-o", check=False).stdout
        return [line.split()[0] for line in listing.splitlines() if line]

    def wait_idle(self, seconds=WAIT_SECONDS):
        wait_until(lambda: not self.job_ids(), "cupsd's jobs to end",
                   seconds)

    def error_log(self):
        path = self.root / "log/error_log"
        return path.read_text(errors="replace") if path.exists() else ""

    def job_failures_from_now(self):
        """A failure check for wait_until: cupsd's log lines, from now on,
        that say a job's filter or backend failed (an earlier job's do not
        count)."""
        start = len(self.error_log())

        def failures():
            lines = [line for line in self.error_log()[start:].splitlines()
                     if JOB_FAILURES.search(line)]
            return "\n".join(lines[-20:])
        return failures

    def stop(self):
        self.process.stop()


def text_pdf(path, lines, width_pt=288, height_pt=216, size=28):
    """A one-page PDF of Helvetica text lines, written by hand so the tests
    need no PDF library."""
    text = " ".join(
        f"BT /F1 {size} Tf 18 {height_pt - 50 - i * (size + 12)} Td "
        f"({line}) Tj ET" for i, line in enumerate(lines)).encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {width_pt} "
        f"{height_pt}] /Resources << /Font << /F1 5 0 R >> >> "
        f"/Contents 4 0 R >>".encode(),
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += (b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
            % (len(objects) + 1, xref))
    Path(path).write_bytes(bytes(out))


def decode_qr(image):
    result = run(["zbarimg", "--quiet", "--raw", str(image)], check=False)
    return result.stdout.strip()


def read_text(image):
    # One OpenMP thread: tests run side by side on few cores.
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    return run(["tesseract", str(image), "stdout"], env=env,
               check=False).stdout


def split_labels(stream):
    """Parses a command stream into labels; raises ValueError on a graphic
    that is cut short or bytes after the last E. Each label is the list of
    its (x, y, bytes per row, rows) graphics."""
    labels, graphics, at = [], [], 0
    while at < len(stream):
        end = stream.find(b"\r", at)
        if end < 0:
            raise ValueError(f"line without an end at byte {at}")
        line = stream[at:end]
        at = end + 1
        # Row data starts right after a graphic's CR, even an LF.
        if not line.startswith(b"Q") and stream[at:at + 1] == b"\n":
            at += 1
        if line.startswith(b"Q"):
            x, y, per_row, rows = (int(v) for v in line[1:].split(b","))
            if at + per_row * rows > len(stream):
                raise ValueError(f"graphic at {x},{y} cut short")
            at += per_row * rows
            graphics.append((x, y, per_row, rows))
        elif line == b"E":
            labels.append(graphics)
            graphics = []
        elif not line.startswith((b"^Q", b"^H", b"^S")):
            raise ValueError(f"unexpected line {line[:40]!r}")
    if graphics:
        raise ValueError("graphics after the last E")
    return labels
