"""pelu-printer end to end: its server on a port of its own, a printer on a
pelu-emu, documents from ipptool (a real IPP client) and from its own submit,
and a cupsd of the test's own printing to it as a driverless queue."""

import http.cookiejar
import os
import re
import subprocess
import sys
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

from printing_system import (Cupsd, Emulator, PrinterApp, RawSink,
                             Workspace, decode_qr, read_text, run,
                             split_labels, text_pdf, wait_until)
from server_harness import Server, raw_http, without_resolution

BIN = Path(os.environ["PELU_BIN_DIR"])
IPPTOOL_TEST = Path(__file__).with_name("print-label.test")
# More labels than the socket buffers on the way to a slow printer hold
# (loopback TCP grows its send buffer up to 4 MiB).
CANCEL_PAGES = 3000


class PrinterAppTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("cupsd of the test's own needs root")
        cls.workspace = Workspace("printer-app")
        cls.addClassCleanup(cls.workspace.remove)
        cls.emulator = Emulator(str(BIN / "pelu-emu"), cls.workspace)
        cls.addClassCleanup(cls.emulator.stop)
        cls.app = PrinterApp(str(BIN / "pelu-printer"), cls.workspace)
        cls.addClassCleanup(cls.app.stop)
        cls.app.command("add", "-d", "lab", "-m", "pelu_203dpi", "-v",
                        f"socket://127.0.0.1:{cls.emulator.port}")

    def make_page(self, kind, name, qr, width_in, length_in):
        path = self.workspace.path / name
        run([str(BIN / "make_page"), kind, str(path), "--qr", qr,
             "--width-in", str(width_in), "--length-in", str(length_in)])
        return path

    def ipptool_print(self, path, filetype, media):
        run(["ipptool", "-t", "-d", f"format={filetype}", "-d",
             f"media={media}", "-f", str(path), self.app.uri("lab"),
             str(IPPTOOL_TEST)])

    def next_label(self, before):
        labels = self.emulator.wait_labels(before + 1)
        self.assertEqual(len(labels), before + 1, "one label per page")
        return labels[-1]

    def test_ipptool_prints_pages(self):
        cases = [  # kind, document format, media, label length in mm
            ("png", "image/png", "oe_4x3-label_4x3in", 3, 76),
            ("pwg", "image/pwg-raster", "oe_4x2-label_4x2in", 2, 51),
            ("png", "image/png", "om_57x32mm_57x32mm", 32 / 25.4, 32),
        ]
        for kind, filetype, media, length_in, length_mm in cases:
            with self.subTest(kind):
                text = f"ipptool {kind} page"
                page = self.make_page(kind, f"ipptool.{kind}", text, 4,
                                      length_in)
                before = self.emulator.count()
                self.ipptool_print(page, filetype, media)
                label = self.next_label(before)
                self.assertEqual(label["settings"]["length_mm"], length_mm)
                self.assertEqual(label["warnings"], [])
                self.assertEqual(decode_qr(self.emulator.image(label)), text)

    def test_own_submit_with_darkness(self):
        text = "pelu-printer submit"
        page = self.make_page("png", "submit.png", text, 4, 4)
        before = self.emulator.count()
        self.app.command("submit", "-d", "lab", "-o",
                         "media=oe_4x4-label_4x4in", "-o",
                         "print-darkness=50", str(page))
        label = self.next_label(before)
        self.assertEqual(label["settings"]["length_mm"], 102)
        # printer-darkness-configured 50 plus the job's 50: the darkest.
        self.assertEqual(label["settings"]["H"], "15")
        self.assertEqual(decode_qr(self.emulator.image(label)), text)

    def test_native_job_passes_through(self):
        native = self.workspace.path / "native.pelu"
        native.write_bytes(b"^Q30,2\r^H5\r^S2\rLo,10,20,110,23\r\nE\r\n")
        # CUPS's raw queues send it untyped; the server knows it by its
        # first line.
        for filetype in ("application/vnd.pelu", "application/octet-stream"):
            with self.subTest(filetype):
                before = self.emulator.count()
                self.ipptool_print(native, filetype, "oe_4x1-label_4x1in")
                label = self.next_label(before)
                self.assertEqual(label["settings"]["Q"], "30,2")
                self.assertEqual([e["type"] for e in label["elements"]],
                                 ["rectangle"])

    def test_web_interface_prints_a_test_label(self):
        cookies = urllib.request.build_opener(
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        page_url = f"http://localhost:{self.app.port}/lab/"
        page = cookies.open(page_url, timeout=30).read().decode()
        session = re.search(r'name="session" value="([^"]*)"', page)
        self.assertIsNotNone(session, "the printer's page has no form")
        before = self.emulator.count()
        form = urllib.parse.urlencode({"session": session.group(1),
                                       "action": "print-test-page"})
        cookies.open(page_url, form.encode(), timeout=30).read()
        label = self.next_label(before)
        self.assertEqual(label["settings"]["length_mm"], 152)  # 4 x 6 in
        self.assertEqual(label["warnings"], [])
        # The frame puts ink on every row: one graphic, the whole label.
        frame, = label["elements"]
        self.assertEqual((frame["type"], frame["rows"]), ("graphic", 6 * 203))

    def test_cancelled_job_leaves_whole_labels(self):
        slow = RawSink(slow=True)
        self.addCleanup(slow.stop)
        self.app.command("add", "-d", "slow", "-m", "pelu_203dpi", "-v",
                         f"socket://127.0.0.1:{slow.port}")
        pages = self.workspace.path / "many.pwg"
        run([str(BIN / "make_page"), "pwg", str(pages), "--qr", "cancel me",
             "--width-in", "4", "--length-in", "3", "--pages",
             str(CANCEL_PAGES)])
        # PAPPL prints a raster document while it arrives, so the submit
        # lasts as long as the printing: it runs beside the test.
        submit = subprocess.Popen(
            [str(BIN / "pelu-printer"), "submit", "-d", "slow", "-o",
             "media=oe_4x3-label_4x3in", str(pages)], env=self.app.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(submit.kill)
        wait_until(lambda: slow.received() > 20000, "the job to start")
        self.app.command("cancel", "-d", "slow", "-a")
        slow.slow = False
        submit.wait(60)
        labels = split_labels(slow.wait_connections(1)[0])
        self.assertGreaterEqual(len(labels), 1)
        self.assertLess(len(labels), CANCEL_PAGES, "the job was not cancelled")

    def test_images_fit_on_the_label(self):
        cases = [  # name, pixels per inch, width and length in inches, media
            ("square 336 px", 250, 1.344, 1.344, None),  # the 4 x 6 default
            ("wide", 250, 4, 1.344, "oe_2x1-label_2x1in"),
            ("tall", 250, 1.344, 4, "oe_4x2-label_4x2in"),
            ("small on large", 250, 1.344, 1.344, "oe_4x4-label_4x4in"),
        ]
        for name, ppi, width_in, length_in, media in cases:
            with self.subTest(name):
                path = self.workspace.path / f"{name}.png"
                run([str(BIN / "make_page"), "png", str(path), "--qr", name,
                     "--dpi", str(ppi), "--width-in", str(width_in),
                     "--length-in", str(length_in)])
                without_resolution(path)  # as most tools write them
                before = self.emulator.count()
                media_option = ["-o", f"media={media}"] if media else []
                self.app.command("submit", "-d", "lab", *media_option,
                                 str(path))
                label = self.next_label(before)
                self.assertEqual(decode_qr(self.emulator.image(label)), name)

    def test_web_interface_admits_only_this_servers_names(self):
        port = self.app.port
        cases = [  # Host field, status
            ("localhost", 200), (f"localhost:{port}", 200),
            ("127.0.0.1", 200), (f"127.0.0.1:{port}", 200),
            ("127.7.7.7", 200), ("[::1]", 200), (f"[::1]:{port}", 200),
            ("127.0.0.1.evil.example", 400), ("localhost.evil.example", 400),
            ("[::1]evil.example", 400), ("[::1].evil.example", 400),
            ("evil.example", 400), ("localhost:80evil", 400),
            ("0x7f.0.0.1", 400), ("127.1", 400),
        ]
        for path in ("/", "/lab/", "/lab/delete"):
            for host, status in cases:
                with self.subTest(path=path, host=host):
                    reply = raw_http(port, (
                        f"GET {path} HTTP/1.1\r\nHost: {host}\r\n"
                        "Connection: close\r\n\r\n").encode())
                    self.assertEqual(reply.split()[1], str(status).encode())
        # A rebinding page's POST gets no further than its GET.
        form = b"session=x&action=delete"
        reply = raw_http(port, (
            "POST /lab/delete HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            f"Content-Length: {len(form)}\r\nConnection: close\r\n\r\n"
            ).encode() + form)
        self.assertEqual(reply.split()[1], b"400")
        self.assertIn("lab", self.app.command("printers").stdout)

    def test_add_printer_page_without_dns_sd_daemon(self):
        if Path("/run/avahi-daemon/socket").exists():
            self.skipTest("avahi-daemon runs here")
        reply = raw_http(self.app.port, (
            "GET /addprinter HTTP/1.1\r\nHost: localhost\r\n"
            "Connection: close\r\n\r\n").encode())
        self.assertEqual(reply.split()[1], b"200")
        self.assertTrue(self.app.process.running(), "the server aborted")
        self.app.command("printers")

    def test_options_list_the_label_gap(self):
        listing = self.app.command("options", "-d", "lab").stdout
        self.assertIn("-o label-gap=0 to 20", listing)
        self.assertIn("-o media=om_100x150mm_100x150mm", listing)

    def test_autoadd_without_a_printer_adds_nothing(self):
        before = self.app.command("printers").stdout
        result = self.app.command("autoadd")
        self.assertIn("nothing added", result.stdout)
        self.assertEqual(self.app.command("printers").stdout, before)

    def test_server_listens_on_loopback_unless_told(self):
        cases = [  # listen-hostname, the addresses it may listen on
            (None, ("127.0.0.1", "[::1]")),
            ("*", ("0.0.0.0", "[::]", "*")),
        ]
        for listen, hosts in cases:
            with self.subTest(listen=listen):
                server = Server(str(BIN / "pelu-printer"), self.workspace,
                                name=f"listen-{bool(listen)}", listen=listen)
                self.addCleanup(server.stop)
                server.command("add", "-d", "raw", "-m", "pelu_203dpi", "-v",
                               f"socket://127.0.0.1:{self.emulator.port}")
                addresses = server.listening()
                self.assertTrue(addresses)
                for address in addresses:
                    host, _, port = address.rpartition(":")
                    self.assertIn(host, hosts, address)
                    self.assertEqual(int(port), server.port, "no raw socket")
                server.stop()

    def test_driverless_queue_in_cupsd(self):
        cupsd = Cupsd(self.workspace, BIN / "rastertopelu",
                      os.environ["CUPS_SERVERBIN"])
        self.addCleanup(cupsd.stop)
        cupsd.add_queue("pelu-ipp", "-v", self.app.uri(), "-m", "everywhere")
        document = self.workspace.path / "driverless.pdf"
        text_pdf(document, ["DRIVERLESS", "LABEL 42"])
        before = self.emulator.count()
        cupsd.command("lp", "-d", "pelu-ipp", "-o",
                      "media=oe_4x3-label_4x3in", str(document))
        label = self.next_label(before)
        cupsd.wait_idle()
        words = read_text(self.emulator.image(label))
        self.assertIn("DRIVERLESS", words, cupsd.error_log()[-3000:])
        self.assertIn("LABEL 42", words)


if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
