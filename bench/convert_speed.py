#!/usr/bin/env python3
"""End-to-end speed of velmpacket's conversions on one packet file, with the
ElementTree converter as the yardstick:

    bench/convert_speed.py PACKET VELMPACKET [VELMPACKET ...] [--runs N] [--no-elementtree]

Each velmpacket binary converts PACKET to CSV and to JSON Lines (output to
/dev/null); bench/elementtree_convert.py converts it to CSV. The runs of all
programs take turns, so that a busy machine slows them alike, and the best of
N runs counts. Figures are megabytes (1e6 bytes) of packet text per second of
wall time and of CPU time (user and system; steadier than wall time on a
shared machine), with the largest peak resident memory of the runs. Give a copy of
an older build as a second binary to compare before and after side by side.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

ELEMENTTREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "elementtree_convert.py")


# A child's own peak memory counts what it held before exec, here all of this
# interpreter's; GNU time, a small program, reports the program's alone.
GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def timed_run(command):
    """Wall seconds, CPU seconds and peak resident kilobytes of one run of `command`."""
    with tempfile.NamedTemporaryFile("r") as peak, open(os.devnull, "wb") as sink:
        if GNU_TIME:
            command = [GNU_TIME, "-f", "%M", "-o", peak.name] + command
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=sink)
        _, status, usage = os.wait4(process.pid, 0)  # CPU time includes the program's
        seconds = time.perf_counter() - start
        rss = int(peak.read().split()[-1]) if GNU_TIME else usage.ru_maxrss
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"convert_speed: {' '.join(command)} exited with {process.returncode}")
    return seconds, usage.ru_utime + usage.ru_stime, rss


def main():
    parser = argparse.ArgumentParser(description="velmpacket conversion speed")
    parser.add_argument("packet")
    parser.add_argument("binaries", nargs="+", help="velmpacket programs to compare")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-elementtree", action="store_true")
    args = parser.parse_args()

    cases = []
    for binary in args.binaries:
        cases.append((f"{binary} (CSV)", [binary, args.packet]))
        cases.append((f"{binary} --json", [binary, "--json", args.packet]))
    if not args.no_elementtree:
        cases.append(("elementtree_convert.py (CSV)", [sys.executable, ELEMENTTREE, args.packet]))

    best = {name: float("inf") for name, _ in cases}
    best_cpu = {name: float("inf") for name, _ in cases}
    peak = {name: 0 for name, _ in cases}
    for _ in range(args.runs):
        for name, command in cases:
            seconds, cpu, rss = timed_run(command)
            best[name] = min(best[name], seconds)
            best_cpu[name] = min(best_cpu[name], cpu)
            peak[name] = max(peak[name], rss)

    size = os.path.getsize(args.packet)
    print(f"packet: {args.packet}, {size / 1e6:.1f} MB; best of {args.runs} runs")
    print(f"{'':50} {'wall s':>8} {'MB/s':>8} {'CPU s':>8} {'MB/s':>8} {'peak RSS':>10}")
    for name, _ in cases:
        wall, cpu = best[name], best_cpu[name]
        print(f"{name:50} {wall:8.3f} {size / wall / 1e6:8.1f} {cpu:8.3f} {size / cpu / 1e6:8.1f} {peak[name] / 1024:7.1f} MB")
    if not args.no_elementtree:
        yardstick = best["elementtree_convert.py (CSV)"]
        for binary in args.binaries:
            csv = f"{binary} (CSV)"
            print(f"{binary} CSV is {yardstick / best[csv]:.1f}x the ElementTree converter in wall time, "
                  f"{best_cpu['elementtree_convert.py (CSV)'] / best_cpu[csv]:.1f}x in CPU time")


if __name__ == "__main__":
    main()
