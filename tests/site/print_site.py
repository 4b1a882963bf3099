"""A print site on loopback, as an administrator sets one up before trusting
it: a cupsd of its own with a class of four driverless queues, each on one
printer of a single pelu-printer, each printer on a pelu-emu of its own.
Many documents (PNG, PDF, PWG raster and native streams, each naming its
job in a code, and some hostile ones) go in through lp from concurrent
submitters while one printer is killed and started again and another sits
at the end of a slow line; what came out is
gathered for the checks: the labels and the codes on them, the jobs' ends in
cupsd and in pelu-printer, the queues' states and pelu-printer's memory.
Used by the site test and by bench/site_bench.py; every wait is bounded."""

import csv
import io
import os
import queue
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
import zlib
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "cups"))
from printing_system import (Cupsd, PrinterApp, Process, Workspace,  # noqa
                             can_connect, free_port, run, wait_until)

PRINTERS = 4
SUBMITTERS = 8
CLASS = "site"
MEDIA = "oe_4x3-label_4x3in"
WIDTH_IN, LENGTH_IN = 4, 3
GOOD_KINDS = ("png", "pdf", "pwg", "native")
# A run whose unfinished jobs have not changed for this long is stuck.
STALL_SECONDS = 60
# The printer killed mid-run stays away this long before it is back.
OUTAGE_SECONDS = 3
POLL_SECONDS = 1.5
IPP_SECONDS = 5  # for one IPP request of the checks
LP_SECONDS = 60  # printing_system's bound on one command
GET_JOBS = HERE / "get-jobs.test"
ENDED = ("completed", "aborted", "canceled")
NOT_BEGUN = ("pending", "pending-held")
GET_PRINTER = HERE / "get-printer-state.test"


@dataclass
class Job:
    name: str  # the title given to lp, and the code on a good job's label
    kind: str
    path: Path
    good: bool
    raw: bool = False  # sent as is: lp -o raw
    submit_error: str = ""


# Documents --------------------------------------------------------------

def png_chunks(data):
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def png_chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body)))


def write_pdf(path, objects):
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


def pdf_of_png(png, pdf):
    """A one-page PDF showing a grey PNG over the whole label. PDF's Flate
    filter takes PNG's filtered rows as they are (predictor 15), so the
    IDAT data goes in unchanged and no image library is needed."""
    chunks = list(png_chunks(Path(png).read_bytes()))
    width, height = struct.unpack(">II", chunks[0][1][:8])
    pixels = b"".join(body for kind, body in chunks if kind == b"IDAT")
    width_pt, height_pt = WIDTH_IN * 72, LENGTH_IN * 72
    content = b"q %d 0 0 %d 0 0 cm /Im1 Do Q" % (width_pt, height_pt)
    image = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d "
             b"/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter "
             b"/FlateDecode /DecodeParms << /Predictor 15 /Colors 1 "
             b"/BitsPerComponent 8 /Columns %d >> /Length %d >>\nstream\n"
             % (width, height, width, len(pixels)) + pixels +
             b"\nendstream")
    write_pdf(pdf, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources "
        b"<< /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>"
        % (width_pt, height_pt),
        b"<< /Length %d >>\nstream\n" % len(content) + content +
        b"\nendstream",
        image,
    ])


def native_label(text):
    """A native stream of one label: a QR code of the text."""
    data = text.encode()
    return (b"^Q76,3\r^H8\r^S4\rW300,180,5,2,M,8,6,%d,0\r\n" % len(data) +
            data + b"\r\nE\r\n")


class DocumentMaker:
    def __init__(self, make_page, folder):
        self.make_page = make_page
        self.folder = folder
        self.rng = random.Random(24)
        self.sample_png = self.page("png", "sample", "SAMPLE").read_bytes()
        self.sample_pwg = self.page("pwg", "sample", "SAMPLE").read_bytes()

    def page(self, kind, stem, text):
        path = self.folder / f"{stem}.{kind}"
        run([str(self.make_page), kind, str(path), "--qr", text,
             "--width-in", str(WIDTH_IN), "--length-in", str(LENGTH_IN)])
        return path

    def good(self, number):
        name = f"JOB-{number:04d}"
        kind = GOOD_KINDS[number % len(GOOD_KINDS)]
        if kind in ("png", "pwg"):
            path = self.page(kind, name, name)
        elif kind == "pdf":
            path = self.folder / f"{name}.pdf"
            pdf_of_png(self.page("png", name, name), path)
        else:
            path = self.folder / f"{name}.pelu"
            path.write_bytes(native_label(name))
        return Job(name, kind, path, good=True, raw=kind == "native")

    def bad(self, number):
        kind, suffix, raw, build = BAD_DOCUMENTS[number % len(BAD_DOCUMENTS)]
        name = f"BAD-{number:02d}-{kind}"
        path = self.folder / f"{name}{suffix}"
        path.write_bytes(build(self))
        return Job(name, kind, path, good=False, raw=raw)

    def ihdr_png(self, width, height):
        """The sample PNG with another size in a well-formed IHDR."""
        chunks = list(png_chunks(self.sample_png))
        header = struct.pack(">II", width, height) + chunks[0][1][8:]
        return (self.sample_png[:8] + png_chunk(b"IHDR", header) +
                b"".join(png_chunk(kind, body) for kind, body in chunks[1:]))

    def idat_garbage(self):
        """A sound IHDR, then image data that is no zlib stream."""
        chunks = list(png_chunks(self.sample_png))
        return (self.sample_png[:8] + png_chunk(b"IHDR", chunks[0][1]) +
                png_chunk(b"IDAT", self.rng.randbytes(2048)) +
                png_chunk(b"IEND", b""))

    def bad_ihdr_crc(self):
        broken = bytearray(self.sample_png)
        broken[29] ^= 0xFF  # the IHDR's CRC
        return bytes(broken)


# Name, file suffix (cupsd types a document by it), sent raw, the bytes.
# Each reaches pelu-printer: cupsd passes PNG and raw streams on as they
# are, and makes an empty document of the truncated PWG raster. (A bad PDF
# would fail in CUPS's own filters and never reach it.)
BAD_DOCUMENTS = [
    ("png-random-bytes", ".png", False,
     lambda maker: maker.rng.randbytes(4096)),
    ("png-signature-then-junk", ".png", False,
     lambda maker: maker.sample_png[:8] + maker.rng.randbytes(4096)),
    ("png-truncated", ".png", False,
     lambda maker: maker.sample_png[:len(maker.sample_png) // 2]),
    ("png-bad-ihdr-crc", ".png", False, DocumentMaker.bad_ihdr_crc),
    ("png-100000-square", ".png", False,
     lambda maker: maker.ihdr_png(100000, 100000)),
    ("png-zero-width", ".png", False, lambda maker: maker.ihdr_png(0, 609)),
    ("pwg-truncated", ".pwg", False,
     lambda maker: maker.sample_pwg[:len(maker.sample_pwg) // 2]),
    ("png-idat-garbage", ".png", False, DocumentMaker.idat_garbage),
    ("native-graphic-cut-short", ".pelu", True,
     lambda maker: b"^Q76,3\r^H8\r^S4\rQ10,10,100,200\r" + b"\xff" * 300),
    ("native-random-bytes", ".pelu", True,
     lambda maker: maker.rng.randbytes(4096)),
]


def make_jobs(make_page, folder, good_count, bad_count):
    """The good and bad jobs, the bad ones spread among the good in an
    order fixed from one run to the next."""
    maker = DocumentMaker(make_page, folder)
    jobs = [maker.good(number) for number in range(1, good_count + 1)]
    jobs += [maker.bad(number) for number in range(1, bad_count + 1)]
    random.Random(42).shuffle(jobs)
    return jobs


# The site ---------------------------------------------------------------

class RestartableEmulator:
    """pelu-emu on a port that stays its own when it is killed and started
    again; each start writes into a folder of its own, since label numbers
    begin again at 1."""

    def __init__(self, binary, workspace, name):
        self.binary = binary
        self.workspace = workspace
        self.name = name
        self.port = 0
        self.folders = []
        self.start()

    def start(self):
        stem = f"{self.name}-run{len(self.folders)}"
        port_file = self.workspace.path / f"{stem}.port"
        folder = self.workspace.dir(stem)
        self.process = Process(
            [self.binary, "--listen", f"127.0.0.1:{self.port}",
             "--port-file", str(port_file), "--out", str(folder)],
            self.workspace.path / f"{stem}.log")
        self.port = int(wait_until(
            lambda: port_file.exists() and port_file.read_text().strip(),
            f"{stem} to listen", 20))
        self.folders.append(folder)

    def kill(self):
        os.killpg(self.process.process.pid, signal.SIGKILL)
        self.process.process.wait(10)
        self.process.log.close()

    def reports(self):
        return [path for folder in self.folders
                for path in sorted(folder.glob("label-*.json"))]

    def stop(self):
        self.process.stop()


class SlowLink:
    """A slow line to one emulator: what pelu-printer sends passes in small
    blocks with a pause after each, so that printer's jobs pile up in
    pelu-printer while the others flow. The emulator's answers pass as
    they come."""

    BLOCK = 256
    PAUSE = 0.005  # about 50 kB/s, a tenth of a second for a label

    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._relay, args=(client,),
                             daemon=True).start()

    def _relay(self, client):
        try:
            printer = socket.create_connection(
                ("127.0.0.1", self.target_port), timeout=10)
        except OSError:
            client.close()  # the printer is away: so is the line
            return
        printer.settimeout(None)
        answers = threading.Thread(target=copy_stream,
                                   args=(printer, client, 65536, 0),
                                   daemon=True)
        answers.start()
        copy_stream(client, printer, self.BLOCK, self.PAUSE)
        answers.join(LP_SECONDS)
        client.close()
        printer.close()

    def stop(self):
        self.listener.close()


def copy_stream(source, sink, block, pause):
    """Copies until the source ends, then ends the sink's side too."""
    try:
        while data := source.recv(block):
            sink.sendall(data)
            if pause:
                time.sleep(pause)
    except OSError:
        pass  # either end gone: the other learns it below
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


class NoAnswer(Exception):
    pass


def ipp_rows(uri, test, **variables):
    """The DISPLAYed attributes of an ipptool test, one dict per object;
    NoAnswer when the server does not answer in time, or not as asked."""
    arguments = ["ipptool", "-c", "-T", str(IPP_SECONDS)]
    for name, value in variables.items():
        arguments += ["-d", f"{name}={value}"]
    try:
        result = run(arguments + [uri, str(test)], check=False,
                     timeout=2 * IPP_SECONDS)
    except subprocess.TimeoutExpired:
        raise NoAnswer(f"{uri}: no answer in {2 * IPP_SECONDS} s")
    if result.returncode != 0:
        raise NoAnswer(f"{uri}: {result.stderr.strip() or 'request failed'}")
    return csv_rows(result.stdout)


def first_row(uri, test):
    """The first row, or None when there is none or no answer."""
    try:
        rows = ipp_rows(uri, test)
    except NoAnswer:
        return None
    return rows[0] if rows else None


def memory_kib(pid):
    """VmRSS and VmHWM of a process, in KiB; None once it has gone."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return None
    values = dict(re.findall(r"^(VmRSS|VmHWM):\s+(\d+) kB", status, re.M))
    if len(values) < 2:
        return None  # a zombie: it has ended, its memory is gone
    return {name: int(value) for name, value in values.items()}


class QuietPrinterApp(PrinterApp):
    """pelu-printer as PrinterApp starts it, but logging at level info: at
    level debug the run's many job listings rotate the log away within
    seconds, and with it what a failed run left to read."""

    def __init__(self, binary, workspace):
        super().__init__(binary, workspace, log_level="info")


class Site:
    def __init__(self, bin_dir, cups_serverbin, workspace):
        self.workspace = workspace
        self.emulators = [
            RestartableEmulator(str(bin_dir / "pelu-emu"), workspace,
                                f"emu{number}")
            for number in range(PRINTERS)]
        # The last printer is on a slow line; the one killed is another.
        self.slow_link = SlowLink(self.emulators[-1].port)
        ports = [emulator.port for emulator in self.emulators[:-1]]
        ports.append(self.slow_link.port)
        self.app = QuietPrinterApp(str(bin_dir / "pelu-printer"), workspace)
        for number, port in enumerate(ports):
            self.app.command("add", "-d", self.printer(number), "-m",
                             "pelu_203dpi", "-v", f"socket://127.0.0.1:{port}")
        self.cupsd = Cupsd(workspace, bin_dir / "rastertopelu",
                           cups_serverbin)
        # abort-job: a document CUPS's own filters cannot convert fails its
        # job; under the default policy it holds the job stopped for ever.
        for number in range(PRINTERS):
            self.cupsd.add_queue(self.queue(number), "-v",
                                 self.app.uri(self.printer(number)),
                                 "-m", "everywhere", "-o",
                                 "printer-error-policy=abort-job")
            if number % 2:
                self.hand_on_without_waiting(number)
            self.cupsd.command("lpadmin", "-p", self.queue(number), "-c",
                               CLASS)
        self.cupsd.command("cupsenable", CLASS)
        self.cupsd.command("cupsaccept", CLASS)

    @staticmethod
    def printer(number):
        return f"lab{number}"

    @staticmethod
    def queue(number):
        return f"{CLASS}{number}"

    def hand_on_without_waiting(self, number):
        """The ipp backend's waitjob=false: the queue hands each job on
        without waiting for its end, so pelu-printer has several jobs at
        once for one printer. Set once the queue has its PPD: the driverless
        set-up does not take the option in the address."""
        self.cupsd.command("lpadmin", "-p", self.queue(number), "-v",
                           self.app.uri(self.printer(number)) +
                           "?waitjob=false")

    def cupsd_uri(self, path=""):
        return f"ipp://127.0.0.1:{self.cupsd.port}/{path}"

    def cupsd_jobs(self, which="all"):
        return ipp_rows(self.cupsd_uri(), GET_JOBS, which=which)

    def app_jobs(self, number, which="all"):
        return ipp_rows(self.app.uri(self.printer(number)), GET_JOBS,
                        which=which)

    def queue_states(self):
        """Each cupsd queue's and pelu-printer printer's state row."""
        states = {}
        for number in range(PRINTERS):
            for name, uri in (
                    (f"cupsd {self.queue(number)}",
                     self.cupsd_uri(f"printers/{self.queue(number)}")),
                    (f"pelu-printer {self.printer(number)}",
                     self.app.uri(self.printer(number)))):
                states[name] = first_row(uri, GET_PRINTER)
        states[f"cupsd class {CLASS}"] = first_row(
            self.cupsd_uri(f"classes/{CLASS}"), GET_PRINTER)
        return states

    def app_memory(self):
        return memory_kib(self.app.process.process.pid)

    def app_exit(self):
        """None while pelu-printer runs, else how it ended."""
        code = self.app.process.process.poll()
        if code is None:
            return None
        return f"signal {signal.Signals(-code).name}" if code < 0 \
            else f"exit status {code}"

    def labels(self):
        """(report path, code read from its image or '') for every label of
        every emulator run."""
        reports = [path for emulator in self.emulators
                   for path in emulator.reports()]
        images = [path.with_suffix(".png") for path in reports]
        codes = {}
        for start in range(0, len(images), 50):
            codes.update(read_codes(images[start:start + 50]))
        return [(report, codes.get(str(image), ""))
                for report, image in zip(reports, images)]

    def stop(self):
        for part in (self.cupsd, self.app, self.slow_link, *self.emulators):
            part.stop()


def read_codes(images):
    """The codes zbarimg reads in each image, joined by '|'."""
    result = run(["zbarimg", "--quiet", "--xml", *map(str, images)],
                 check=False, timeout=120)
    codes = {}
    if not result.stdout.strip():
        return codes
    space = "{http://zbar.sourceforge.net/2008/barcode}"
    for source in ElementTree.fromstring(result.stdout).iter(f"{space}source"):
        found = [data.text or "" for data in source.iter(f"{space}data")]
        codes[source.get("href")] = "|".join(found)
    return codes


# The run ----------------------------------------------------------------

@dataclass
class Outcome:
    jobs: list
    seconds: float = 0.0  # first submission to the last job's end
    unfinished: list = field(default_factory=list)  # cupsd rows not ended
    cupsd_rows: dict = field(default_factory=dict)  # job name: cupsd row
    app_rows: dict = field(default_factory=dict)  # job name: [(printer, row)]
    labels: list = field(default_factory=list)  # (report, code)
    memory_before: dict = None
    memory_after: dict = None
    app_exit: str = None
    queue_states: dict = field(default_factory=dict)
    killed_printer: str = ""
    kill_note: str = ""
    # Jobs the killed printer's pelu-printer side was printing when it was
    # killed or while it was away: the only ones that may end failed. (A
    # job begun once it is back finds the connection renewed.)
    at_risk: set = field(default_factory=set)


def jobs_at_risk(before, after):
    """The names of the jobs one printer was printing at some moment
    between two listings of its jobs: not ended in the first, begun by the
    second. Taken from the two ends rather than from listings in between,
    which miss a job that begins and fails between two of them. A job the
    first listing lacks is newer than all in it, or so old that it was
    forgotten."""
    def number(row):
        return int(row.get("job-id") or 0)

    newest = max(map(number, before), default=0)
    unended = {number(row) for row in before
               if row.get("job-state") not in ENDED}
    return {row.get("job-name") for row in after
            if row.get("job-state") not in NOT_BEGUN and
            (number(row) in unended or number(row) > newest)}


class SiteRun:
    """Submits every job from concurrent lp clients, kills one printer's
    emulator once a third of the good labels are out and starts it again,
    waits until cupsd's jobs have ended or stalled, and gathers the
    outcome."""

    def __init__(self, site, jobs, kill_printer=1):
        """kill_printer: the number of the printer to kill, or None."""
        self.site = site
        self.jobs = jobs
        self.kill_printer = kill_printer
        self.kill_at = max(1, sum(job.good for job in jobs) // 3)
        self.done = threading.Event()
        self.app_rows = {}  # (printer, job id): latest row
        self.lock = threading.Lock()
        self.kill_note = ""
        self.at_risk = set()

    def go(self):
        outcome = Outcome(self.jobs)
        outcome.memory_before = self.site.app_memory()
        watcher = threading.Thread(target=self.watch_app_jobs, daemon=True)
        watcher.start()
        start = time.monotonic()
        deadline = start + self.time_allowed()
        submitters = self.start_submitters(deadline)
        if self.kill_printer is not None:
            outcome.killed_printer = self.site.printer(self.kill_printer)
            self.kill_and_restart()
        for submitter in submitters:
            submitter.join(max(0, deadline - time.monotonic()) +
                           LP_SECONDS + 10)
        outcome.unfinished = self.wait_for_ends()
        outcome.seconds = time.monotonic() - start
        self.done.set()
        watcher.join(60)
        self.settle_labels()
        self.gather(outcome)
        return outcome

    def submit(self, job):
        arguments = ["lp", "-d", CLASS, "-t", job.name, "-o",
                     f"media={MEDIA}"]
        if job.raw:
            arguments += ["-o", "raw"]
        try:
            result = self.site.cupsd.command(*arguments, str(job.path),
                                             check=False)
        except Exception as error:  # a hung lp must not hang the run
            job.submit_error = f"lp: {error}"
            return
        if result.returncode != 0:
            job.submit_error = (result.stderr or result.stdout).strip()

    def time_allowed(self):
        """For submitting, and again for the jobs to end: a minute and a
        quarter of a second per job, ten times what a sound site needs."""
        return 60 + 0.25 * len(self.jobs)

    def start_submitters(self, deadline):
        """Jobs still waiting once the deadline has passed are not sent."""
        waiting = queue.Queue()
        for job in self.jobs:
            waiting.put(job)

        def submitter():
            while True:
                try:
                    job = waiting.get_nowait()
                except queue.Empty:
                    return
                if time.monotonic() > deadline:
                    job.submit_error = "not sent: the time was up"
                else:
                    self.submit(job)

        threads = [threading.Thread(target=submitter, daemon=True)
                   for _ in range(SUBMITTERS)]
        for thread in threads:
            thread.start()
        return threads

    def unfinished(self, known):
        """Rows of the jobs not ended yet, cupsd's and pelu-printer's (a
        queue that does not wait hands its jobs on before they end). A
        server that does not answer keeps its rows of last time, in known:
        a slow answer is no progress."""
        sources = [("cupsd", lambda: self.site.cupsd_jobs("not-completed"))]
        if self.site.app_exit() is None:
            sources += [(f"pelu-printer {self.site.printer(number)}",
                         lambda number=number: self.site.app_jobs(
                             number, "not-completed"))
                        for number in range(PRINTERS)]
        for where, ask in sources:
            try:
                known[where] = [dict(row, where=where) for row in ask()]
            except NoAnswer:
                known.setdefault(where, [])
        return [row for rows in known.values() for row in rows]

    def wait_for_ends(self):
        """Until no job is unfinished, their list has not changed for
        STALL_SECONDS, or the time for the whole run is up; the rows still
        unfinished."""
        known, last, changed = {}, None, time.monotonic()
        deadline = changed + self.time_allowed()
        while time.monotonic() < deadline:
            rows = self.unfinished(known)
            if not rows:
                return []
            names = sorted((row["where"], row.get("job-name"),
                            row.get("job-state")) for row in rows)
            if names != last:
                last, changed = names, time.monotonic()
            elif time.monotonic() - changed > STALL_SECONDS:
                return rows
            if self.site.app_exit() and time.monotonic() - changed > 10:
                return rows
            time.sleep(1)
        return self.unfinished(known)

    def labels_out(self):
        return sum(len(emulator.reports())
                   for emulator in self.site.emulators)

    def kill_and_restart(self):
        """Runs on the main thread: a child is sent SIGTERM when the thread
        that started it ends, and the emulator started again must live on."""
        count, changed = 0, time.monotonic()
        while count < self.kill_at:
            if time.monotonic() - changed > STALL_SECONDS:
                self.kill_note = (f"not killed: the labels stopped at "
                                  f"{count}")
                return
            time.sleep(0.1)
            if self.labels_out() != count:
                count, changed = self.labels_out(), time.monotonic()
        emulator = self.site.emulators[self.kill_printer]
        before = self.killed_printer_jobs()
        emulator.kill()
        time.sleep(OUTAGE_SECONDS)
        emulator.start()
        after = self.killed_printer_jobs()
        if before is None or after is None:
            self.kill_note = "no job counted at risk: pelu-printer did " \
                "not list its jobs; "
        else:
            self.at_risk = jobs_at_risk(before, after)
        self.kill_note += (f"killed after {count} labels, back "
                           f"{OUTAGE_SECONDS} s later")

    def killed_printer_jobs(self):
        """pelu-printer's list of the killed printer's jobs, asked again
        until it answers; None when it never did."""
        deadline = time.monotonic() + STALL_SECONDS
        while time.monotonic() < deadline:
            try:
                return self.site.app_jobs(self.kill_printer)
            except NoAnswer:
                time.sleep(0.2)
        return None

    def watch_app_jobs(self):
        """pelu-printer forgets ended jobs after a while: its job list is
        read all along the run."""
        while True:
            self.read_app_jobs()
            if self.done.wait(POLL_SECONDS):
                self.read_app_jobs()
                return

    def read_app_jobs(self):
        for number in range(PRINTERS):
            try:
                rows = self.site.app_jobs(number)
            except NoAnswer:  # a server that hangs or died: asked again
                continue
            with self.lock:
                for row in rows:
                    key = (self.site.printer(number), row.get("job-id"))
                    self.app_rows[key] = row

    def settle_labels(self):
        """A label is written a little after its job ends: wait until no
        new one has come for two seconds."""
        count = self.labels_out()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            time.sleep(2)
            if self.labels_out() == count:
                return
            count = self.labels_out()

    def gather(self, outcome):
        outcome.kill_note = self.kill_note
        outcome.at_risk = self.at_risk
        try:
            outcome.cupsd_rows = {row.get("job-name"): row
                                  for row in self.site.cupsd_jobs()}
        except NoAnswer:
            pass  # each job's end then reads "no trace in cupsd"
        for (printer, _), row in sorted(self.app_rows.items()):
            outcome.app_rows.setdefault(row.get("job-name"), []).append(
                (printer, row))
        outcome.labels = self.site.labels()
        outcome.memory_after = self.site.app_memory()
        outcome.app_exit = self.site.app_exit()
        outcome.queue_states = self.site.queue_states()

