#!/usr/bin/env python3
"""Whole-harvest benchmark: velmscraper against the bundled report service
serving pre-generated pages, so the service's own cost stays small.

For each data set size: the client's CPU time (user + sys of the velmscraper
process) in all and per page of 100 reports, its peak memory (maxrss) and the
harvest's wall time. For the largest size also the wall time of the same
HTTP requests, taken from the service's request log, replayed by one curl
process over one connection, and the cost of --resume (a checkpoint after
every page, the data brought to disk first) in CPU and wall time.

usage: bench/harvest_e2e.py [--velmscraper PATH] [--service PATH]
                            [--reports N ...] [--repeat R] [--wide]
--wide serves reports of 21 columns with longer descriptions (about 115 KB of
packet text a page) instead of the demo's 11 columns (about 44 KB).
Run from the source tree after a Release build into build/.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(ROOT, "tools", "report-service"))
from service_process import ServiceProcess, child_environment  # noqa: E402


class Service(ServiceProcess):
    """The service serving pre-generated pages, logging its requests."""

    def __init__(self, script, workdir, reports, wide):
        try:
            super().__init__(script, os.path.join(workdir, f"service-{reports}.log"),
                             "--pregenerate", "--reports", str(reports), *(["--wide"] if wide else []))
        except RuntimeError as error:
            sys.exit(str(error))

    def requests(self):
        """(connection number, raw request bytes) of every logged request."""
        return self.log()[1]


def timed_child(command, **kwargs):
    """(wall seconds, user + sys seconds, maxrss in KiB, sys seconds) of one
    child process."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=child_environment(), **kwargs)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed with exit status {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, usage.ru_stime


def harvest(velmscraper, url, path, *options):
    return timed_child([velmscraper, "-u", "demo", "-p", "demo", "-f", path, "-e", url, *options],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def page_count(path):
    """Pages written: every line but the closing one holds one page."""
    with open(path, "rb") as f:
        return sum(1 for _ in f) - 1


def curl_config(service, workdir):
    """A curl config that sends the requests of the first logged connection
    one after another."""
    url = service.url()
    requests = [raw for connection, raw in service.requests() if connection == 1]
    entries = []
    for i, raw in enumerate(requests):
        head, _, body = raw.partition(b"\r\n\r\n")
        action = re.search(rb"\r\nSOAPAction: (.*)", head).group(1).decode()
        body_path = os.path.join(workdir, f"request-{i:05d}.xml")
        with open(body_path, "wb") as f:
            f.write(body)
        entries.append("\n".join([
            f'url = "{url}"',
            'header = "SOAPAction: ' + action.replace('"', '\\"') + '"',
            'header = "Content-Type: text/xml; charset=utf-8"',
            'header = "User-Agent: Halden SOAP 1.3"',
            'header = "Accept:"',
            'header = "Expect:"',
            f'data-binary = "@{body_path}"',
            'output = "/dev/null"',
        ]))
    path = os.path.join(workdir, "replay.curlrc")
    with open(path, "w") as f:
        f.write("silent\n" + "\nnext\n".join(entries) + "\n")
    return path


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velmscraper", default=os.path.join(ROOT, "build", "velmscraper"))
    parser.add_argument("--service", default=os.path.join(ROOT, "tools", "report-service", "report_service.py"))
    parser.add_argument("--reports", type=int, nargs="+", default=[2000, 20000])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--no-resume", action="store_true",
                        help="skip the --resume runs (for builds that lack the option)")
    parser.add_argument("--wide", action="store_true", help="pages of 21 columns, about 115 KB of packet text")
    options = parser.parse_args()
    if not shutil.which("curl"):
        print("curl not found: the replay comparison is skipped")
    workdir = tempfile.mkdtemp(prefix="velm-bench-")
    try:
        results = [measure(options, workdir, reports, replay=reports == max(options.reports))
                   for reports in sorted(options.reports)]
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    if len(results) > 1:
        (small_pages, small_cpu), (large_pages, large_cpu) = results[0], results[-1]
        marginal = (large_cpu - small_cpu) / (large_pages - small_pages)
        print(f"velmscraper CPU per additional page ({small_pages} -> {large_pages} pages): {marginal * 1000:.3f} ms")


def measure(options, workdir, reports, replay):
    """Prints the figures of one data set size; returns (pages, median CPU)."""
    service = Service(options.service, workdir, reports, options.wide)
    try:
        output = os.path.join(workdir, "reports.xml")
        harvest(options.velmscraper, service.url(), output)  # warm-up; its requests are replayed
        pages = page_count(output)
        text_bytes = os.path.getsize(output)
        config = replay and shutil.which("curl") and curl_config(service, workdir)
        runs, replays, resumable = [], [], []
        # Harvests and replays take turns, so both see the same machine load.
        for _ in range(options.repeat):
            runs.append(harvest(options.velmscraper, service.url(), output))
            if config:
                replays.append(timed_child([shutil.which("curl"), "-K", config]))
            if replay and not options.no_resume:
                resumable.append(harvest(options.velmscraper, service.url(), output, "--resume"))
        wall, cpu, rss = (median(r[i] for r in runs) for i in range(3))
        print(f"{reports} reports, {pages} pages, median of {options.repeat} harvests:")
        print(f"  velmscraper CPU (user+sys): {cpu * 1000:.1f} ms in all, {cpu * 1000 / pages:.3f} ms per page")
        print(f"  packet text written (UTF-8): {text_bytes / 1e6:.1f} MB, {text_bytes / 1e6 / cpu:.0f} MB per CPU second")
        print(f"  velmscraper peak memory (maxrss): {rss / 1024:.1f} MiB")
        print(f"  harvest wall time: {wall * 1000:.1f} ms ({wall * 1000 / pages:.3f} ms per page)")
        if replays:
            # Every harvest, the warm-up included, used one connection; the rest are curl's.
            connections = len({c for c, _ in service.requests()}) - 1 - len(runs)
            curl_wall, curl_cpu = median(r[0] for r in replays), median(r[1] for r in replays)
            print(f"  curl replay of the same requests ({connections / len(replays):g} connection per replay): "
                  f"wall {curl_wall * 1000:.1f} ms, CPU {curl_cpu * 1000:.1f} ms")
            print(f"  harvest wall / curl replay wall: {wall / curl_wall:.3f}")
        if resumable:
            resume_wall, resume_cpu = median(r[0] for r in resumable), median(r[1] for r in resumable)
            sys_cpu, resume_sys = median(r[3] for r in runs), median(r[3] for r in resumable)
            print(f"  with --resume: CPU {resume_cpu * 1000:.1f} ms ({(resume_cpu / cpu - 1) * 100:+.1f} %; "
                  f"sys {sys_cpu * 1000:.1f} -> {resume_sys * 1000:.1f} ms), "
                  f"wall {resume_wall * 1000:.1f} ms ({(resume_wall / wall - 1) * 100:+.1f} %)")
        return pages, cpu
    finally:
        service.stop()


if __name__ == "__main__":
    main()
