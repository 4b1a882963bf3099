#!/usr/bin/env python3
"""The site test's run as a benchmark: a cupsd of its own with a class of
four driverless queues on one pelu-printer, each printer on a pelu-emu,
jobs from eight concurrent lp clients (PNG, PDF, PWG raster and native
streams), by default with the hostile documents and the printer killed
mid-run. Reports jobs per second from the first submission to the last
job's end, the labels that came out, and pelu-printer's memory and CPU time.

Usage: bench/site_bench.py [--build build/test] [--jobs 400] [--bad-jobs 20]
                           [--no-kill]
Needs root (cupsd) and a build with the tests (make_page)."""

import argparse
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "site"))
from print_site import Site, SiteRun, Workspace, make_jobs  # noqa: E402


def cpu_seconds(pid):
    """User and system time of a process so far, in seconds."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cups_serverbin():
    return subprocess.run(["cups-config", "--serverbin"],
                          capture_output=True, text=True).stdout.strip() \
        or "/usr/lib/cups"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/test")
    parser.add_argument("--jobs", type=int, default=400)
    parser.add_argument("--bad-jobs", type=int, default=20)
    parser.add_argument("--no-kill", action="store_true",
                        help="leave every printer running")
    options = parser.parse_args()
    bin_dir = (ROOT / options.build / "bin").resolve()

    workspace = Workspace("site-bench")
    site = Site(bin_dir, cups_serverbin(), workspace)
    try:
        jobs = make_jobs(bin_dir / "make_page", workspace.dir("documents"),
                         options.jobs, options.bad_jobs)
        pid = site.app.process.process.pid
        cpu_before = cpu_seconds(pid)
        run = SiteRun(site, jobs,
                      kill_printer=None if options.no_kill else 1)
        outcome = run.go()
        report(outcome, cpu_seconds(pid) - cpu_before
               if outcome.app_exit is None else None)
    finally:
        site.stop()
        workspace.remove()


def report(outcome, cpu):
    codes = [code for _, code in outcome.labels]
    good = {job.name for job in outcome.jobs if job.good}
    once = sum(1 for name in good if codes.count(name) == 1)
    before, after = outcome.memory_before, outcome.memory_after or {}
    print(f"jobs                {len(outcome.jobs)} ({len(good)} good)")
    print(f"run                 {outcome.seconds:.1f} s, "
          f"{len(outcome.jobs) / outcome.seconds:.2f} jobs/s")
    print(f"unfinished          {len(outcome.unfinished)}")
    print(f"labels              {len(codes)}; good jobs printed exactly "
          f"once: {once}")
    if outcome.killed_printer:
        print(f"killed printer      {outcome.killed_printer}: "
              f"{outcome.kill_note}")
    print(f"pelu-printer        {outcome.app_exit or 'running'}; VmRSS "
          f"{before.get('VmRSS')} kB before, {after.get('VmRSS')} kB "
          f"after; VmHWM {after.get('VmHWM')} kB")
    if cpu is not None:
        print(f"pelu-printer CPU    {cpu:.1f} s")


if __name__ == "__main__":
    main()
