"""pelu print to print servers end to end: a real pelu-printer over ipp://
and a real cupsd's queue as cups:NAME, each writing to pelu-emu over
loopback TCP, the labels read back from pelu-emu's PNGs with zbarimg; jobs
the printer aborts, jobs that never end, servers that are not there, and
the designer's list of printers."""

import http.client
import itertools
import json
import os
import re
import subprocess
import unittest
from pathlib import Path

from printing_system import (Cupsd, Emulator, PrinterApp, Workspace,
                             decode_qr, free_port, run)
from server_harness import FailingPrinter, jobs_of

BIN = Path(os.environ["PELU_BIN_DIR"])
PELU = str(BIN / "pelu")
PPD = Path(os.environ["PELU_PPD"])
queue_numbers = itertools.count(1)


def pelu(*arguments, env=None):
    return run([PELU, *arguments], env=env, check=False, timeout=120)


def write_csv(path, values):
    path.write_text("code\n" + "".join(f"{value}\n" for value in values))
    return path


def printed_codes(emulator, count):
    return sorted(decode_qr(emulator.image(report))
                  for report in emulator.wait_labels(count))


class IppPrinterTest(unittest.TestCase):
    """pelu-printer queues as ipp://127.0.0.1:PORT/ipp/print/NAME."""

    @classmethod
    def setUpClass(cls):
        cls.workspace = Workspace("print-server")
        cls.addClassCleanup(cls.workspace.remove)
        cls.app = PrinterApp(str(BIN / "pelu-printer"), cls.workspace)
        cls.addClassCleanup(cls.app.stop)

    def add_printer(self, port):
        name = f"q{next(queue_numbers)}"
        self.app.command("add", "-d", name, "-m", "pelu_203dpi", "-v",
                         f"socket://127.0.0.1:{port}")
        return name

    def emulated_printer(self):
        emulator = Emulator(str(BIN / "pelu-emu"), self.workspace,
                            f"emu-{next(queue_numbers)}")
        self.addCleanup(emulator.stop)
        return emulator, self.add_printer(emulator.port)

    def test_one_job_per_run_prints_every_label_once(self):
        cases = [  # name, pelu's arguments beyond print --to, codes printed
            ("one label", ["--qr", "OVER-IPP"], ["OVER-IPP"]),
            ("csv batch", ["--qr", "{{code}}", "--csv", "CSV"],
             ["ROW-1", "ROW-2", "ROW-3"]),
        ]
        for name, arguments, codes in cases:
            with self.subTest(name):
                emulator, printer = self.emulated_printer()
                csv = write_csv(self.workspace.path / f"{printer}.csv", codes)
                arguments = [str(csv) if a == "CSV" else a for a in arguments]
                result = pelu("print", "--to", self.app.uri(printer),
                              *arguments)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stderr, r"job \d+ on .* printed")
                self.assertEqual(printed_codes(emulator, len(codes)), codes)
                self.assertEqual(len(jobs_of(self.app, printer)), 1)

    def test_send_takes_a_command_file_as_one_job(self):
        emulator, printer = self.emulated_printer()
        stream = self.workspace.path / "label.pelu"
        made = pelu("print", "--qr", "SENT-FILE", "--to", f"file:{stream}")
        self.assertEqual(made.returncode, 0, made.stderr)
        result = pelu("send", str(stream), "--to", self.app.uri(printer))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(printed_codes(emulator, 1), ["SENT-FILE"])

    def test_jobs_that_do_not_print_fail_naming_them(self):
        failing = FailingPrinter(take=0, failures=100)
        self.addCleanup(failing.stop)
        cases = [  # printer's port, --timeout, what pelu says of the job
            (failing.port, "30",
             r"did not print: aborted.*did not reach the printer"),
            (free_port(), "3",
             r"made no progress for 3 s and is still .* may still print"),
        ]
        for port, timeout, message in cases:
            with self.subTest(message):
                printer = self.add_printer(port)
                result = pelu("--timeout", timeout, "print", "--qr", "NEVER",
                              "--to", self.app.uri(printer))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr,
                                 rf"job \d+ on \S+/{printer} {message}")
        self.assertEqual(failing.received(), [])

    def test_servers_that_cannot_take_the_job(self):
        port = free_port()
        cases = [  # URI, exit status, what the message says
            (f"ipp://127.0.0.1:{port}/ipp/print/gone", 1,
             f"cannot reach the print server at 127.0.0.1:{port}"),
            (self.app.uri("no-such-queue"), 1,
             "the print server refused the job"),
            ("ipp://127.0.0.1/", 2, "no printer path"),
            ("ipp://someone@127.0.0.1/ipp/print", 2, "user name"),
            ("ipp:///ipp/print", 2, "bad printer URI"),
            ("ipp:/ipp/print", 2, "no host after the scheme"),
            ("ipp://127.0.0.1:99999/ipp/print", 2, "Bad port number"),
            ("cups:", 2, "expected a CUPS queue name"),
            ("cups:two words", 2, "expected a CUPS queue name"),
        ]
        for uri, status, message in cases:
            with self.subTest(uri):
                result = pelu("print", "--text", "NOTHING", "--to", uri)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertNotIn("job", result.stderr.replace(
                    "refused the job", ""))

    def test_printers_describes_an_ipp_printer(self):
        _, printer = self.emulated_printer()
        uri = self.app.uri(printer)
        env = dict(os.environ, CUPS_SERVER=f"127.0.0.1:{free_port()}")
        result = pelu("printers", "--json", "--ipp", uri, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("warning: cannot reach the print server", result.stderr)
        listed, = json.loads(result.stdout)
        self.assertEqual((listed["uri"], listed["name"], listed["takes_native"]),
                         (uri, printer, True))


class Designer:
    """pelu design on a loopback port of its own, asked over HTTP."""

    def __init__(self, label, env):
        self.process = subprocess.Popen(
            [PELU, "design", str(label), "--listen", "127.0.0.1:0"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=env)
        address = self.process.stdout.readline().strip()
        match = re.fullmatch(r"http://([^/]+)/\?token=([0-9a-f]+)", address)
        assert match, f"pelu design printed no address: {address!r}"
        self.authority, self.token = match.groups()

    def request(self, method, path, body=None):
        host, port = self.authority.rsplit(":", 1)
        connection = http.client.HTTPConnection(host, int(port), timeout=120)
        headers = {"Host": self.authority, "X-Pelu-Token": self.token,
                   "Content-Type": "application/json"}
        connection.request(method, path, headers=headers,
                           body=None if body is None else json.dumps(body))
        reply = connection.getresponse()
        payload = json.loads(reply.read())
        connection.close()
        return payload

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()


class CupsQueueTest(unittest.TestCase):
    """Queues of a cupsd of the test's own as cups:NAME, jobs sent raw."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("cupsd of the test's own needs root")
        cls.workspace = Workspace("cups-queue")
        cls.addClassCleanup(cls.workspace.remove)
        cls.emulator = Emulator(str(BIN / "pelu-emu"), cls.workspace)
        cls.addClassCleanup(cls.emulator.stop)
        cls.cupsd = Cupsd(cls.workspace, BIN / "rastertopelu",
                          os.environ["CUPS_SERVERBIN"])
        cls.addClassCleanup(cls.cupsd.stop)
        cls.cupsd.add_queue("labels", "-v",
                            f"socket://127.0.0.1:{cls.emulator.port}",
                            "-P", str(PPD), "-D", "Shipping labels")

    def add_unreachable_queue(self, device_options, *options):
        """A queue whose printer is not there: CUPS's socket backend tries
        to connect until its contimeout (seconds, default days) ends."""
        name = f"away{next(queue_numbers)}"
        self.cupsd.add_queue(
            name, "-v", f"socket://127.0.0.1:{free_port()}{device_options}",
            "-P", str(PPD), *options)
        return name

    def test_label_prints_through_the_queue(self):
        before = self.emulator.count()
        result = pelu("print", "--qr", "THROUGH-CUPS", "--to", "cups:labels",
                      env=self.cupsd.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stderr, r"job \d+ on cups:labels printed")
        reports = self.emulator.wait_labels(before + 1)
        self.assertEqual(decode_qr(self.emulator.image(reports[-1])),
                         "THROUGH-CUPS")

    def test_jobs_that_do_not_print_are_named(self):
        cases = [  # device options, error policy, --timeout, what pelu says
            ("/?contimeout=1", "abort-job", "30", r"did not print: aborted"),
            ("", "stop-printer", "3",
             r"made no progress for 3 s and is still processing.* may still "
             r"print"),
        ]
        for device_options, policy, timeout, message in cases:
            with self.subTest(policy):
                queue = self.add_unreachable_queue(
                    device_options, "-o", f"printer-error-policy={policy}")
                result = pelu("--timeout", timeout, "print", "--text", "NO",
                              "--to", f"cups:{queue}", env=self.cupsd.env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertRegex(result.stderr,
                                 rf"job \d+ on cups:{queue} {message}")
                self.cupsd.command("cancel", "-a", queue, check=False)

    def test_unknown_queue_is_refused(self):
        result = pelu("print", "--text", "NO", "--to", "cups:no-such-queue",
                      env=self.cupsd.env)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("the print server refused the job", result.stderr)

    def test_printers_lists_the_queues(self):
        self.cupsd.command("lpadmin", "-d", "labels")
        result = pelu("printers", env=self.cupsd.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("cups:labels\tidle\tShipping labels\tdefault\n",
                      result.stdout)
        listed = json.loads(pelu("printers", "--json",
                                 env=self.cupsd.env).stdout)
        self.assertIn({"uri": "cups:labels", "name": "labels",
                       "state": "idle", "description": "Shipping labels",
                       "default": True}, listed)

    def test_designer_offers_and_prints_to_the_queue(self):
        label = self.workspace.path / "designed.json"
        label.write_text(json.dumps({
            "dpi": 203, "width_mm": 60, "length_mm": 40,
            "elements": [{"type": "qr", "x": 20, "y": 20, "module": 5,
                          "data": "FROM-DESIGNER"}]}))
        designer = Designer(label, self.cupsd.env)
        self.addCleanup(designer.stop)
        state = designer.request("GET", "/api/state")
        self.assertIn("cups:labels", state["printers"])
        before = self.emulator.count()
        reply = designer.request("POST", "/api/print", {
            "label": state["label"], "to": "cups:labels"})
        self.assertTrue(reply["ok"], reply)
        self.assertRegex(reply["message"], r"printed as job \d+ on cups:labels")
        reports = self.emulator.wait_labels(before + 1)
        self.assertEqual(decode_qr(self.emulator.image(reports[-1])),
                         "FROM-DESIGNER")


if __name__ == "__main__":
    unittest.main()
