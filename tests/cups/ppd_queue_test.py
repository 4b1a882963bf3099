"""The PPD driver end to end: a cupsd of the test's own with a queue on
pelu.ppd and rastertopelu, printing to pelu-emu over CUPS's socket backend;
cupsfilter on the same files; a cancelled job on a slow printer."""

import os
import shutil
import sys
import unittest
from pathlib import Path

from printing_system import (Cupsd, Emulator, RawSink, Workspace, decode_qr,
                             read_text, run, split_labels, text_pdf,
                             wait_until)

BIN = Path(os.environ["PELU_BIN_DIR"])
PPD = Path(os.environ["PELU_PPD"])
MEDIA = "w288h216"  # 4 x 3 in
LENGTH_MM = 76
# More labels than the pipes and socket buffers between rastertopelu and a
# slow printer hold, so the filter is still at work when the job is
# cancelled.
PAGES = 2000


class PpdQueueTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("cupsd of the test's own needs root")
        cls.workspace = Workspace("ppd-queue")
        cls.addClassCleanup(cls.workspace.remove)
        cls.emulator = Emulator(str(BIN / "pelu-emu"), cls.workspace)
        cls.addClassCleanup(cls.emulator.stop)
        cls.sink = RawSink()
        cls.addClassCleanup(cls.sink.stop)
        cls.cupsd = Cupsd(cls.workspace, BIN / "rastertopelu",
                          os.environ["CUPS_SERVERBIN"])
        cls.addClassCleanup(cls.cupsd.stop)
        cls.cupsd.add_queue("pelu-test", "-v",
                            f"socket://127.0.0.1:{cls.emulator.port}",
                            "-P", str(PPD))
        cls.cupsd.add_queue("pelu-sink", "-v",
                            f"socket://127.0.0.1:{cls.sink.port}",
                            "-P", str(PPD))
        cls.documents = cls.make_documents()

    @classmethod
    def make_documents(cls):
        path = cls.workspace.path
        run([str(BIN / "make_page"), "png", str(path / "qr.png"), "--qr",
             "ppd queue", "--width-in", "4", "--length-in", "3"])
        text_pdf(path / "label.pdf", ["PPD QUEUE", "LABEL 7"])
        (path / "note.txt").write_text("PELU TEXT FILE\n")
        return {"png": path / "qr.png", "pdf": path / "label.pdf",
                "text": path / "note.txt"}

    def print_on(self, queue, document, *options):
        self.cupsd.command("lp", "-d", queue, "-o", f"media={MEDIA}",
                           *options, str(document))

    def print_labels(self, document, *options, count=1):
        before = self.emulator.count()
        failures = self.cupsd.job_failures_from_now()
        self.print_on("pelu-test", document, *options)
        labels = self.emulator.wait_labels(before + count, failure=failures)
        self.cupsd.wait_idle()
        self.assertEqual(len(labels), before + count,
                         self.cupsd.error_log()[-3000:])
        for label in labels[before:]:
            self.assertEqual(label["settings"]["length_mm"], LENGTH_MM)
            self.assertEqual(label["settings"]["H"], "8")
            self.assertEqual(label["warnings"], [])
        return labels[before:]

    def test_ppd_passes_cupstestppd(self):
        root = self.workspace.dir("ppd-root")
        filters = root / os.environ["CUPS_SERVERBIN"].lstrip("/") / "filter"
        filters.mkdir(parents=True, exist_ok=True)
        shutil.copy(BIN / "rastertopelu", filters)
        result = run(["cupstestppd", "-W", "none", "-R", str(root),
                      str(PPD)], check=False)
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_png_qr_code(self):
        label, = self.print_labels(self.documents["png"])
        self.assertEqual(decode_qr(self.emulator.image(label)), "ppd queue")

    def test_pdf_text(self):
        label, = self.print_labels(self.documents["pdf"])
        words = read_text(self.emulator.image(label))
        self.assertIn("PPD QUEUE", words)
        self.assertIn("LABEL 7", words)

    def test_text_file(self):
        label, = self.print_labels(self.documents["text"])
        self.assertIn("PELU TEXT FILE", read_text(self.emulator.image(label)))

    def test_copies(self):
        labels = self.print_labels(self.documents["pdf"], "-n", "3", count=3)
        images = {self.emulator.image(label).read_bytes() for label in labels}
        self.assertEqual(len(images), 1, "three copies of one label")

    def test_options_reach_setup(self):
        label, = self.print_labels(self.documents["png"], "-o",
                                   "PeluDarkness=8", "-o", "PeluSpeed=6",
                                   "-o", "PeluGap=0")
        self.assertEqual(label["settings"]["Q"], f"{LENGTH_MM},0")
        self.assertEqual(label["settings"]["S"], "6")

    def test_cupsfilter_gives_the_queue_bytes(self):
        for kind, document in self.documents.items():
            with self.subTest(kind):
                before = len(self.sink.finished())
                failures = self.cupsd.job_failures_from_now()
                self.print_on("pelu-sink", document)
                queued = self.sink.wait_connections(
                    before + 1, failure=failures)[before]
                filtered = run_bytes(
                    ["cupsfilter", "-e", "-m", "printer/foo", "-c", str(self.cupsd.files_conf), "-p",
                     str(PPD), "-o", f"media={MEDIA}", str(document)])
                self.assertEqual(len(split_labels(queued)), 1)
                self.assertTrue(filtered == queued,
                                f"{len(filtered)} bytes from cupsfilter, "
                                f"{len(queued)} through the queue")

    def test_cancelled_job_leaves_whole_labels(self):
        slow = RawSink(slow=True)
        self.addCleanup(slow.stop)
        self.cupsd.add_queue("pelu-slow", "-v",
                             f"socket://127.0.0.1:{slow.port}", "-P",
                             str(PPD))
        pages = self.workspace.path / "many.ras"
        run([str(BIN / "make_page"), "cups", str(pages), "--qr", "cancel me",
             "--width-in", "4", "--length-in", "3", "--pages", str(PAGES)])
        self.cupsd.command("lp", "-d", "pelu-slow", str(pages))
        wait_until(lambda: slow.received() > 20000, "the job to start")
        self.cupsd.command("cancel", "-a", "pelu-slow")
        slow.slow = False  # what is on its way now comes quickly
        stream = slow.wait_connections(1)[0]
        self.cupsd.wait_idle()
        labels = split_labels(stream)  # raises on a graphic cut short
        self.assertGreaterEqual(len(labels), 1)
        self.assertLess(len(labels), PAGES, "the job was not cancelled")


def run_bytes(arguments):
    import subprocess
    result = subprocess.run(arguments, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode(errors="replace"))
    return result.stdout


if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
