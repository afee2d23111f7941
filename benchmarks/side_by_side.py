#!/usr/bin/env python3
"""Times several qz executables on the same input, side by side in one run.

    benchmarks/side_by_side.py [--runs N] INPUT QZ [QZ ...]

Each round runs every executable once, in turn, so that whatever else loads the machine weighs on
all of them alike; after N rounds it prints each one's median and fastest wall time and its speed
relative to the first, with the median processor time (user and system, all threads) beside it
(on a machine that other work loads, the processor time of a single-threaded run varies less than
its wall time) and the largest peak resident memory of its runs (through GNU time, /usr/bin/time;
"-" without it). A QZ may carry options after a
comma (build/qz,-m1, build/qzlink,--jobs,4). The reports must be byte-identical: the script fails
when one differs from the first of a program of the same name (qz's from qz's, qzlink's from
qzlink's), or when a run fails.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


# GNU time, which gives a run's peak resident memory (%M, KiB); the script's own wait4 would count
# the script's resident size too, which the kernel carries across the child's exec.
GNU_TIME = "/usr/bin/time"


def run_once(command, directory):
    """Wall seconds, processor seconds, peak resident KiB (None without GNU time) and standard
    output of one run."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        measured = os.access(GNU_TIME, os.X_OK)
        if measured:
            command = [GNU_TIME, "-f", "%M", "-o", peak.name] + command
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=directory, stdout=out, stderr=err)
        # wait4 reaps this child alone and gives its own processor time.
        _, status, usage = os.wait4(child.pid, 0)
        elapsed = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            err.seek(0)
            sys.exit("%s failed with status %d: %s" % (" ".join(command), child.returncode,
                                                       err.read().decode(errors="replace")))
        out.seek(0)
        resident = int(peak.read().split()[-1]) if measured else None
        return elapsed, usage.ru_utime + usage.ru_stime, resident, out.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=30, help="rounds (default 30)")
    parser.add_argument("input")
    parser.add_argument("executables", nargs="+")
    args = parser.parse_args()
    directory = os.path.dirname(os.path.abspath(args.input))
    commands = []
    for command in args.executables:
        program, *options = command.split(",")
        commands.append([os.path.abspath(program)] + options + [os.path.basename(args.input)])
    times = [[] for _ in commands]
    processor = [[] for _ in commands]
    peak = [None] * len(commands)
    reports = [None] * len(commands)
    for _ in range(args.runs):
        for index, command in enumerate(commands):
            elapsed, seconds, resident, report = run_once(command, directory)
            times[index].append(elapsed)
            processor[index].append(seconds)
            peak[index] = None if resident is None else max(peak[index] or 0, resident)
            reports[index] = report
    first = {}  # program name: index of its first executable
    for index, command in enumerate(args.executables):
        name = os.path.basename(commands[index][0])
        first.setdefault(name, index)
        if reports[index] != reports[first[name]]:
            sys.exit("the report of %s differs from that of %s" %
                     (command, args.executables[first[name]]))
    reference = statistics.median(times[0])
    reference_cpu = statistics.median(processor[0])
    print("%-44s %9s %9s %7s %9s %7s %8s" % ("executable", "median_s", "fastest_s", "speed",
                                             "cpu_s", "cpu", "peak_MB"))
    for index, command in enumerate(args.executables):
        median = statistics.median(times[index])
        cpu = statistics.median(processor[index])
        print("%-44s %9.4f %9.4f %6.2fx %9.4f %6.2fx %8s" % (
            command, median, min(times[index]), reference / median, cpu, reference_cpu / cpu,
            "-" if peak[index] is None else "%.1f" % (peak[index] / 1024.0)))
    print("%d rounds; every report byte-identical to the first of its program" % args.runs)


if __name__ == "__main__":
    main()
