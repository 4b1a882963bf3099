"""pelu-printer under load and hostile input, as a site relies on it: each
job prints exactly once or ends as failed with its reason, and no job, bad
document, client or printer stops the queue for the jobs after it."""

import collections
import itertools
import os
import random
import signal
import socket
import sys
import time
import unittest
from pathlib import Path

from printing_system import (Emulator, Process, RawSink, Workspace,
                             decode_qr, free_port, run, split_labels,
                             wait_until)
from server_harness import (ClosingPrinter, FailingPrinter, Server,
                            SlowRelay, jobs_of, native_label,
                            png_header_only, print_job_request, raw_http,
                            reasons, submit, submit_all, wait_jobs_ended)

BIN = Path(os.environ["PELU_BIN_DIR"])
NATIVE = "application/vnd.pelu"
DOCUMENT_TIMEOUT = 3  # seconds, for the test's server
printer_numbers = itertools.count(1)


def socket_accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def port_free_name():
    return f"{os.getpid()}-{time.monotonic_ns()}"


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace("server-faults")
        cls.addClassCleanup(cls.workspace.remove)
        cls.app = Server(str(BIN / "pelu-printer"), cls.workspace,
                         f"document-timeout={DOCUMENT_TIMEOUT}")
        cls.addClassCleanup(cls.app.stop)

    def add_printer(self, port):
        """A queue of its own for one test, on the printer at port."""
        name = f"p{next(printer_numbers)}"
        self.app.command("add", "-d", name, "-m", "pelu_203dpi", "-v",
                         f"socket://127.0.0.1:{port}")
        return name

    def emulated_printer(self):
        emulator = Emulator(str(BIN / "pelu-emu"), self.workspace,
                            f"emu-{port_free_name()}")
        self.addCleanup(emulator.stop)
        return emulator, self.add_printer(emulator.port)

    def document(self, name, content):
        path = self.workspace.path / name
        path.write_bytes(content)
        return path

    def qr_png(self, name, text, width_in=2, length_in=2):
        path = self.workspace.path / name
        run([str(BIN / "make_page"), "png", str(path), "--qr", text,
             "--width-in", str(width_in), "--length-in", str(length_in)])
        return path

    def assert_server_alive(self):
        self.assertTrue(self.app.process.running(), "the server is gone")
        self.app.command("printers")

    def assert_prints(self, emulator, printer, text):
        """A good job after the bad ones: the queue goes on."""
        before = emulator.count()
        path = self.document(f"{printer}-after.pelu", native_label(text))
        submit(self.app, printer, path, text, NATIVE)
        label = emulator.wait_labels(before + 1)[-1]
        # Nothing of an earlier job's unfinished label is left in it.
        self.assertEqual([e["type"] for e in label["elements"]],
                         ["text", "graphic"])
        self.assertEqual(label["elements"][0]["text"], text)


class ConcurrentJobsTest(ServerTest):
    def run_native_jobs(self, count):
        emulator, printer = self.emulated_printer()
        names = [f"JOB-{count}-{i:03d}" for i in range(count)]
        jobs = [(n, self.document(f"{n}.pelu", native_label(n)))
                for n in names]
        results = submit_all(self.app, printer, jobs, NATIVE)
        refused = [r.stdout + r.stderr for r in results if r.returncode]
        self.assertEqual(refused, [], "every job accepted")
        ended = wait_jobs_ended(self.app, printer, count)
        self.assertEqual(collections.Counter(j["job-state"] for j in ended),
                         {9: count})
        labels = emulator.wait_labels(count)
        printed = collections.Counter(
            label["elements"][0]["text"] for label in labels)
        self.assertEqual(printed, collections.Counter(names),
                         "every job exactly once")
        self.assert_server_alive()

    def test_native_jobs_at_once_print_once_each(self):
        for count in (20, 100):
            with self.subTest(count=count):
                self.run_native_jobs(count)

    def test_png_jobs_at_once_print_once_each(self):
        count = 100
        emulator, printer = self.emulated_printer()
        names = [f"PNG {i:02d}" for i in range(count)]
        jobs = [(n, self.qr_png(f"concurrent-{i}.png", n))
                for i, n in enumerate(names)]
        results = submit_all(self.app, printer, jobs, "image/png")
        refused = [r.stdout + r.stderr for r in results if r.returncode]
        self.assertEqual(refused, [], "every job accepted")
        ended = wait_jobs_ended(self.app, printer, count)
        self.assertEqual([j["job-state"] for j in ended], [9] * count)
        labels = emulator.wait_labels(count)
        read = collections.Counter(decode_qr(emulator.image(label))
                                   for label in labels)
        self.assertEqual(read, collections.Counter(names))
        self.assert_server_alive()


class HostileDocumentTest(ServerTest):
    def test_broken_pngs_end_their_own_job(self):
        emulator, printer = self.emulated_printer()
        good = self.qr_png("good.png", "good").read_bytes()
        signature = good[:8]
        cases = {  # name: bytes
            "random": random.Random(7).randbytes(5000),
            "signature-junk": signature + random.Random(8).randbytes(5000),
            "truncated": good[:len(good) // 2],
            "bad-ihdr": png_header_only(100, 100, depth=3),
            "huge": png_header_only(100000, 100000) + good[33:],
        }
        for name, content in cases.items():
            submit(self.app, printer, self.document(f"{name}.png", content),
                   name, "image/png")
        jobs = wait_jobs_ended(self.app, printer, len(cases), seconds=60)
        for job in jobs:
            with self.subTest(job["job-name"]):
                self.assertEqual(job["job-state"], 8, job)  # aborted
                self.assertIn("document-format-error", reasons(job))
                self.assertIn("PNG", job.get("job-state-message", ""))
        self.assertEqual(emulator.count(), 0, "nothing of them printed")
        before = emulator.count()
        submit(self.app, printer, self.qr_png("after.png", "after"), "after",
               "image/png")
        label = emulator.wait_labels(before + 1)[-1]
        self.assertEqual(decode_qr(emulator.image(label)), "after")
        self.assert_server_alive()

    def test_unreadable_documents_say_why(self):
        emulator, printer = self.emulated_printer()
        page = self.workspace.path / "half.pwg"
        run([str(BIN / "make_page"), "pwg", str(page), "--qr", "half",
             "--width-in", "4", "--length-in", "2"])
        raster = page.read_bytes()
        cases = [  # name, format, bytes, what the message names
            ("untyped noise", "application/octet-stream",
             random.Random(9).randbytes(4096), "neither PNG"),
            ("half raster", "image/pwg-raster", raster[:len(raster) // 2],
             "raster document"),
        ]
        for name, filetype, content, why in cases:
            submit(self.app, printer, self.document(name, content), name,
                   filetype)
        jobs = wait_jobs_ended(self.app, printer, len(cases))
        messages = {j["job-name"]: j for j in jobs}
        for name, _, _, why in cases:
            with self.subTest(name):
                job = messages[name]
                self.assertEqual(job["job-state"], 8, job)
                self.assertIn("document-format-error", reasons(job))
                self.assertIn(why, job.get("job-state-message", ""))
        self.assertEqual(emulator.count(), 0)
        self.assert_prints(emulator, printer, "AFTER-UNREADABLE")

    def test_upload_cut_short_is_not_printed(self):
        page = self.workspace.path / "cut.pwg"
        run([str(BIN / "make_page"), "pwg", str(page), "--qr", "cut",
             "--width-in", "4", "--length-in", "2"])
        raster = page.read_bytes()
        cases = [  # format, what arrives, bytes announced beyond it
            (NATIVE, b"A3,10,10,1,1,0,0,STALL", 100000),
            (NATIVE, native_label("WHOLE") + b"A3,10,10,1,1,0,0,CUT\r\n", 99),
            ("image/pwg-raster", raster[:len(raster) * 2 // 3],
             len(raster) // 3),
        ]
        for filetype, document, missing in cases:
            with self.subTest(filetype=filetype, size=len(document)):
                emulator, printer = self.emulated_printer()
                request = print_job_request(self.app.uri(printer), filetype)
                length = len(request) + len(document) + missing
                header = (f"POST /ipp/print/{printer} HTTP/1.1\r\n"
                          f"Host: localhost:{self.app.port}\r\n"
                          "Content-Type: application/ipp\r\n"
                          f"Content-Length: {length}\r\n\r\n")
                raw_http(self.app.port, header.encode() + request + document,
                         read=False)
                wait_until(lambda: any(j.get("job-state") in (7, 8)
                                       for j in jobs_of(self.app, printer)),
                           "the cut job to end", 60)
                self.assertEqual(emulator.count(), 0, "the cut job printed")
                self.assert_prints(emulator, printer, "AFTER-CUT")

    def test_client_that_stalls_mid_raster_is_dropped(self):
        emulator, printer = self.emulated_printer()
        page = self.workspace.path / "stalled.pwg"
        run([str(BIN / "make_page"), "pwg", str(page), "--qr", "stalled",
             "--width-in", "4", "--length-in", "2"])
        data = page.read_bytes()
        request = print_job_request(self.app.uri(printer), "image/pwg-raster")
        header = (f"POST /ipp/print/{printer} HTTP/1.1\r\n"
                  f"Host: localhost:{self.app.port}\r\n"
                  "Content-Type: application/ipp\r\n"
                  f"Content-Length: {len(request) + len(data)}\r\n\r\n")
        # PWG raster prints while it arrives: half a page, then silence.
        with socket.create_connection(("127.0.0.1", self.app.port)) as peer:
            peer.sendall(header.encode() + request + data[:len(data) // 2])
            self.assert_prints(emulator, printer, "AFTER-STALL")
        self.assertEqual(emulator.count(), 1, "the half page printed")

    def test_document_that_never_comes_times_out(self):
        emulator, printer = self.emulated_printer()
        run(["ipptool", "-t", self.app.uri(printer),
             str(Path(__file__).with_name("create-job.test"))])
        job, = wait_until(
            lambda: [j for j in jobs_of(self.app, printer)
                     if j.get("job-state") in (7, 8)],
            "the empty job to time out", DOCUMENT_TIMEOUT + 30)
        self.assertIn("No document", job.get("job-state-message", ""))
        self.assert_prints(emulator, printer, "AFTER-TIMEOUT")


class FailingPrinterTest(ServerTest):
    def printer_reasons(self, printer):
        result = run(["ipptool", "-tv", self.app.uri(printer),
                      "get-printer-attributes.test"], check=False)
        return [line for line in result.stdout.splitlines()
                if "printer-state-reasons" in line]

    def test_printer_that_resets_at_once(self):
        failing = FailingPrinter(take=0, failures=1000)
        self.addCleanup(failing.stop)
        printer = self.add_printer(failing.port)
        submit(self.app, printer, self.document(
            "reset.pelu", native_label("RESET")), "native", NATIVE)
        submit(self.app, printer, self.qr_png("reset.png", "reset"), "png",
               "image/png")
        jobs = wait_jobs_ended(self.app, printer, 2, seconds=60)
        for job in jobs:
            with self.subTest(job["job-name"]):
                self.assertEqual(job["job-state"], 8, job)
                self.assertIn("did not reach the printer",
                              job.get("job-state-message", ""))
        self.assertIn("offline", " ".join(self.printer_reasons(printer)))

    def test_printer_that_dies_mid_job(self):
        cases = [  # labels of 20 KB, bytes the printer takes before it dies
            (5, 3000),  # the rest fits in the kernel's send buffers
            (50, 30000),
        ]
        for labels, take in cases:
            with self.subTest(labels=labels):
                self.dies_after(labels, take)

    def dies_after(self, labels, take):
        failing = FailingPrinter(take=take, failures=1)
        self.addCleanup(failing.stop)
        printer = self.add_printer(failing.port)
        big = native_label(None, 200, 100) * labels
        submit(self.app, printer, self.document(f"{printer}.pelu", big),
               "big", NATIVE)
        job, = wait_jobs_ended(self.app, printer, 1, seconds=60)
        self.assertEqual(job["job-state"], 8, job)
        self.assertIn("did not reach the printer",
                      job.get("job-state-message", ""))
        # The printer is back: the next job arrives whole.
        submit(self.app, printer, self.document(
            "back.pelu", native_label()), "back", NATIVE)
        wait_jobs_ended(self.app, printer, 2, seconds=60)
        stream, = wait_until(failing.received, "the job after", 30)
        self.assertEqual(len(split_labels(stream)), 1)
        self.assertNotIn("offline", " ".join(self.printer_reasons(printer)))


    def test_job_waits_for_a_printer_that_is_away(self):
        port = free_port()

        def start_printer(out):
            return Process([str(BIN / "pelu-emu"), "--listen",
                            f"127.0.0.1:{port}", "--out", str(out)],
                           self.workspace.path / f"{out.name}.log")
        out, back = self.workspace.dir("away"), self.workspace.dir("back")
        printer_process = start_printer(out)
        wait_until(lambda: socket_accepts(port), "pelu-emu to listen")
        printer = self.add_printer(port)
        submit(self.app, printer, self.document(
            "before.pelu", native_label("BEFORE")), "before", NATIVE)
        wait_until(lambda: list(out.glob("label-*.json")), "the first label")
        os.killpg(printer_process.process.pid, signal.SIGKILL)
        printer_process.stop()
        submit(self.app, printer, self.document(
            "while-away.pelu", native_label("WHILE-AWAY")), "away", NATIVE)
        time.sleep(2)
        printer_process = start_printer(back)
        self.addCleanup(printer_process.stop)
        jobs = wait_jobs_ended(self.app, printer, 2, seconds=60)
        self.assertEqual([j["job-state"] for j in jobs], [9, 9], jobs)
        report, = back.glob("label-*.json")  # once, when it was back
        self.assertIn("WHILE-AWAY", report.read_text())

    def test_printer_that_closes_between_jobs(self):
        closing = ClosingPrinter()
        self.addCleanup(closing.stop)
        printer = self.add_printer(closing.port)
        for i in range(3):
            submit(self.app, printer, self.document(
                f"closing-{i}.pelu", native_label()), f"job {i}", NATIVE)
            wait_jobs_ended(self.app, printer, i + 1, seconds=60)
            time.sleep(0.2)  # the printer's close arrives before the next
        jobs = jobs_of(self.app, printer)
        self.assertEqual([j["job-state"] for j in jobs], [9, 9, 9], jobs)
        self.assertEqual(closing.received(), [native_label()] * 3)


class NativeCancelTest(ServerTest):
    def test_cancel_stops_at_the_end_of_a_label(self):
        slow = RawSink(slow=True)
        self.addCleanup(slow.stop)
        printer = self.add_printer(slow.port)
        labels = native_label(None, 200, 100) * 200
        submit(self.app, printer, self.document("cancel.pelu", labels),
               "cancel", NATIVE)
        wait_until(lambda: slow.received() > 100000, "the job to start")
        self.app.command("cancel", "-d", printer, "-a")
        slow.slow = False
        stream, = slow.wait_connections(1)
        whole = split_labels(stream)  # raises on a graphic cut short
        self.assertGreaterEqual(len(whole), 1)
        self.assertLess(len(whole), 200, "the job was not cancelled")


class RestartTest(unittest.TestCase):
    """A server killed mid-job and started again on its state, as a site's
    service manager restarts it."""

    def setUp(self):
        self.workspace = Workspace("server-restart")
        self.addCleanup(self.workspace.remove)
        self.emulator = Emulator(str(BIN / "pelu-emu"), self.workspace)
        self.addCleanup(self.emulator.stop)
        self.relay = SlowRelay(self.emulator.port)
        self.addCleanup(self.relay.stop)

    def start_server(self, port=None):
        app = Server(str(BIN / "pelu-printer"), self.workspace, port=port)
        self.addCleanup(app.stop)
        return app

    def printed(self):
        """How often each text came out, once no new label comes."""
        return collections.Counter(
            label["elements"][0]["text"]
            for label in self.emulator.wait_labels(0)
            if label["elements"] and label["elements"][0]["type"] == "text")

    def submit(self, app, name, content):
        path = self.workspace.path / f"{name}.pelu"
        path.write_bytes(content)
        submit(app, "lab", path, name, NATIVE)

    def test_job_cut_by_a_kill_ends_and_the_queue_goes_on(self):
        app = self.start_server()
        app.command("add", "-d", "lab", "-m", "pelu_203dpi", "-v",
                    f"socket://127.0.0.1:{self.relay.port}")
        labels = 200  # of 20 KB each: minutes through the slow relay
        self.submit(app, "long", native_label("LONG", 200, 100) * labels)
        wait_until(lambda: self.relay.received() > 100000, "the job to print")
        self.submit(app, "queued", native_label("QUEUED"))  # waits behind it
        time.sleep(2)  # past the server's next save of its state
        os.killpg(app.process.process.pid, signal.SIGKILL)
        app.process.stop()
        self.relay.slow = False
        app = self.start_server(app.port)
        self.submit(app, "after", native_label("AFTER-RESTART"))
        wait_until(lambda: self.printed()["AFTER-RESTART"],
                   "the job after the restart to print", 60)
        texts = self.printed()
        self.assertEqual(texts["QUEUED"], 1, "the waiting job, once")
        self.assertEqual(texts["AFTER-RESTART"], 1)
        self.assertLess(texts["LONG"], labels, "the cut job printed again")
        try:
            ended = wait_jobs_ended(app, "lab", 3, seconds=30)
        except TimeoutError:
            self.fail(f"a job never ends: {jobs_of(app, 'lab')}")
        jobs = {j["job-name"]: j for j in ended}
        cut = jobs["long"]
        self.assertEqual(cut["job-state"], 8, cut)  # aborted
        self.assertIn("pelu-printer stopped while printing this job",
                      cut.get("job-state-message", ""))
        for name in ("queued", "after"):
            self.assertEqual(jobs[name]["job-state"], 9, jobs[name])

if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
