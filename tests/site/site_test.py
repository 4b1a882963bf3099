"""The site test: what an administrator checks before trusting pelu-printer
behind a cupsd class. Hundreds of jobs from concurrent lp clients, hostile
documents among them, one printer killed and started again mid-run and
another on a slow line; then every good job's label must be out exactly
once, every bad job aborted with a reason, every queue idle and accepting,
and pelu-printer's memory bounded.

SITE_JOBS sets the number of good jobs (400), SITE_BAD_JOBS the bad ones
(20); SITE_KEEP=1 keeps the workspace with every log for a look after."""

import collections
import os
import sys
import unittest
from pathlib import Path

from print_site import Site, SiteRun, Workspace, make_jobs

BIN = Path(os.environ["PELU_BIN_DIR"])
GOOD_JOBS = int(os.environ.get("SITE_JOBS", "400"))
BAD_JOBS = int(os.environ.get("SITE_BAD_JOBS", "20"))
# pelu-printer after the run, next to itself before it: the history of
# the run's jobs grew it by 8 MiB when all was well; a leak of a page's
# worth per job (500 KiB) would go over it many times.
RSS_GROWTH_KIB = 16 * 1024
# Its own 12 MiB, a few pages of 4 x 3 in at work on four printers and the
# jobs' history (20 MiB when all was well), whatever the hostile
# documents' headers claim.
PEAK_KIB = 64 * 1024
SHOWN = 15  # entries of a list in a failure message
# cupsd ends a job that the printer aborted as canceled at the printer.
FAILED = ("aborted", "canceled")
BARE_REASONS = {"none", "job-completed-successfully", "aborted-by-system",
                "processing-to-stop-point", "job-printing"}
BARE_MESSAGES = {"Job aborted.", "Job canceled.", "Job completed.",
                 "Print job canceled at printer."}


def shown(entries):
    entries = list(entries)
    more = f"\n  ... and {len(entries) - SHOWN} more" \
        if len(entries) > SHOWN else ""
    return "\n  " + "\n  ".join(entries[:SHOWN]) + more


def by_kind(jobs):
    counts = collections.Counter(job.kind for job in jobs)
    return ", ".join(f"{kind} {count}" for kind, count in sorted(
        counts.items()))


class SiteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("cupsd of the test's own needs root")
        cls.workspace = Workspace("site")
        if not os.environ.get("SITE_KEEP"):
            cls.addClassCleanup(cls.workspace.remove)
        cls.site = Site(BIN, os.environ["CUPS_SERVERBIN"], cls.workspace)
        cls.addClassCleanup(cls.site.stop)
        jobs = make_jobs(BIN / "make_page", cls.workspace.dir("documents"),
                         GOOD_JOBS, BAD_JOBS)
        cls.outcome = SiteRun(cls.site, jobs).go()
        cls.report()

    @classmethod
    def report(cls):
        outcome = cls.outcome
        memory = outcome.memory_after or {}
        print(f"\nsite: {len(outcome.jobs)} jobs in {outcome.seconds:.1f} s "
              f"({len(outcome.jobs) / outcome.seconds:.2f} jobs/s), "
              f"{len(outcome.labels)} labels; {outcome.killed_printer} "
              f"{outcome.kill_note}; pelu-printer VmRSS "
              f"{outcome.memory_before.get('VmRSS')} kB before, "
              f"{memory.get('VmRSS')} kB after, VmHWM "
              f"{memory.get('VmHWM')} kB; printing on the killed printer "
              f"then: {', '.join(sorted(outcome.at_risk)) or 'none'}; "
              f"workspace {cls.workspace.path}",
              file=sys.stderr)

    def describe(self, job):
        """A job's end as cupsd and pelu-printer tell it."""
        row = self.outcome.cupsd_rows.get(job.name)
        parts = [f"{job.name} ({job.kind}):"]
        if job.submit_error:
            parts.append(f"lp refused it: {job.submit_error}")
        if row:
            parts.append(f"cupsd {state_text(row)}")
        for printer, app_row in self.outcome.app_rows.get(job.name, []):
            parts.append(f"pelu-printer {printer} {state_text(app_row)}")
        if not row and job.name not in self.outcome.app_rows:
            parts.append("no trace in cupsd or pelu-printer")
        return " ".join(parts)

    def good_jobs(self):
        return [job for job in self.outcome.jobs if job.good]

    def label_counts(self):
        counts = collections.defaultdict(list)
        for report, code in self.outcome.labels:
            counts[code].append(f"{report.parent.name}/{report.stem}")
        return counts

    def lost_to_the_kill(self, job):
        """A job the killed printer may have taken with it: the one way a
        good job may go unprinted. Either pelu-printer reported it failed
        with a reason, or the printer had acknowledged every byte of it and
        died before drawing it, which no sender can see over TCP."""
        return (job.name in self.outcome.at_risk and
                any(printer == self.outcome.killed_printer and
                    (app_row.get("job-state") == "completed" or
                     app_row.get("job-state") == "aborted" and
                     has_reason(app_row))
                    for printer, app_row in
                    self.outcome.app_rows.get(job.name, [])))

    def expect_none(self, entries, message):
        if entries:
            self.fail(message)

    def test_pelu_printer_kept_running(self):
        tails = [f"{path.name} ends:\n"
                 f"{path.read_text(errors='replace')[-1500:]}"
                 for path in (self.site.app.home / "server.out",
                              self.site.app.log) if path.exists()]
        self.assertIsNone(self.outcome.app_exit,
                          f"pelu-printer ended during the run "
                          f"({self.outcome.app_exit}); " + "\n".join(tails))

    def test_every_good_job_accepted(self):
        refused = [self.describe(job) for job in self.good_jobs()
                   if job.submit_error]
        self.expect_none(refused, "lp could not submit good jobs:" +
                         shown(refused))

    def test_every_job_ended(self):
        stuck = [f"{row.get('job-name')}: {row['where']} {state_text(row)}"
                 for row in self.outcome.unfinished]
        self.expect_none(stuck, f"{len(stuck)} jobs had not ended when "
                         f"the run stopped waiting (no change for a minute, "
                         f"or its time was up):" + shown(stuck))

    def test_every_good_label_arrives_exactly_once(self):
        counts = self.label_counts()
        good = {job.name: job for job in self.good_jobs()}
        missing = [job for name, job in good.items() if name not in counts]
        missing = [job for job in missing if not self.lost_to_the_kill(job)]
        failures = []
        if missing:
            failures.append(f"{len(missing)} good jobs never printed "
                            f"({by_kind(missing)}):" +
                            shown(map(self.describe, missing)))
        twice = [f"{name} ({good[name].kind}) {len(where)} times: "
                 f"{', '.join(where)}" for name, where in counts.items()
                 if name in good and len(where) > 1]
        if twice:
            failures.append(f"{len(twice)} good jobs printed more than "
                            f"once:" + shown(twice))
        strangers = [f"{name or 'no readable code'}: {', '.join(where)}"
                     for name, where in counts.items() if name not in good]
        if strangers:
            failures.append("labels that are no good job's:" +
                            shown(strangers))
        self.expect_none(failures, "\n".join(failures))

    def reported_completed(self, job):
        """cupsd says completed, and so did pelu-printer's last try."""
        row = self.outcome.cupsd_rows.get(job.name, {})
        tries = self.outcome.app_rows.get(job.name, [])
        return row.get("job-state") == "completed" and \
            (not tries or tries[-1][1].get("job-state") == "completed")

    def test_good_jobs_reported_completed(self):
        counts = self.label_counts()
        wrong = [job for job in self.good_jobs()
                 if job.name in counts and not self.reported_completed(job)]
        self.expect_none(wrong, f"{len(wrong)} good jobs printed but not "
                         f"reported completed ({by_kind(wrong)}):" +
                         shown(map(self.describe, wrong)))

    def test_bad_jobs_aborted_with_a_reason(self):
        wrong = [self.describe(job) for job in self.outcome.jobs
                 if not job.good and not self.aborted_with_reason(job)]
        self.expect_none(wrong, f"{len(wrong)} bad jobs not aborted with a "
                         f"reason:" + shown(wrong))

    def aborted_with_reason(self, job):
        """Every try of it in pelu-printer aborted, and someone said why:
        pelu-printer, or cupsd when its own filters failed the document.
        (cupsd's ipp backend ends a job the printer aborted as completed or
        canceled by rules of its own: that is not pelu-printer's say.)"""
        tries = [row for _, row in self.outcome.app_rows.get(job.name, [])]
        if any(row.get("job-state") != "aborted" for row in tries):
            return False
        row = self.outcome.cupsd_rows.get(job.name)
        cupsd_failed_it = row is not None and \
            row.get("job-state") in FAILED and has_reason(row)
        return bool(job.submit_error) or cupsd_failed_it or \
            (bool(tries) and all(map(has_reason, tries)))

    def test_no_queue_stays_stopped(self):
        wrong = [f"{name}: {printer_text(row)}" for name, row in
                 self.outcome.queue_states.items()
                 if not row or row.get("printer-state") != "idle" or
                 row.get("printer-is-accepting-jobs") != "true"]
        self.expect_none(wrong, "queues not idle and accepting jobs after "
                         "the run:" + shown(wrong))

    def test_memory_within_bound(self):
        before, after = self.outcome.memory_before, self.outcome.memory_after
        self.assertIsNotNone(after, "pelu-printer had gone: no memory read")
        self.assertLessEqual(after["VmRSS"] - before["VmRSS"],
                             RSS_GROWTH_KIB,
                             f"pelu-printer's VmRSS grew from "
                             f"{before['VmRSS']} to {after['VmRSS']} kB")
        self.assertLessEqual(after["VmHWM"], PEAK_KIB,
                             f"pelu-printer's VmHWM {after['VmHWM']} kB")


def state_text(row):
    words = [row.get("job-state") or "no state",
             f"({row.get('job-state-reasons') or 'no reason'})"]
    for key in ("job-state-message", "job-printer-state-message"):
        if row.get(key):
            words.append(repr(row[key]))
    return " ".join(words)


def printer_text(row):
    if not row:
        return "no answer"
    return (f"{row.get('printer-state')}, accepting "
            f"{row.get('printer-is-accepting-jobs')}, "
            f"{row.get('printer-state-reasons')} "
            f"{row.get('printer-state-message') or ''}").strip()


def has_reason(row):
    """A reason that says why, beyond the state itself: a keyword such as
    document-format-error, or a message other than the bare state's."""
    reasons = set((row.get("job-state-reasons") or "none").split(","))
    messages = {row.get("job-state-message"),
                row.get("job-printer-state-message")} - {None, ""}
    return bool(reasons - BARE_REASONS) or bool(messages - BARE_MESSAGES)


if __name__ == "__main__":
    unittest.main(argv=sys.argv, verbosity=2)
