#!/usr/bin/env python3
"""Times several qz executables on the same input, side by side in one run.

    benchmarks/side_by_side.py [--runs N] INPUT QZ [QZ ...]

Each round runs every executable once, in turn, so that whatever else loads the machine weighs on
all of them alike; after N rounds it prints each one's median and fastest wall time and its speed
relative to the first, with the median processor time (user and system, all threads) beside it:
on a machine that other work loads, the processor time of a single-threaded run varies less than
its wall time. A QZ may carry options after a comma (build/qz,-m1). The reports must be
byte-identical: the script fails when one differs from the first's, or when a run fails.
"""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time


def children_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(command, directory):
    """Wall seconds, processor seconds and standard output of one run."""
    processor = children_seconds()
    start = time.perf_counter()
    done = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed with status %d: %s" % (" ".join(command), done.returncode,
                                                   done.stderr.decode(errors="replace")))
    return elapsed, children_seconds() - processor, done.stdout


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
    reports = [None] * len(commands)
    for _ in range(args.runs):
        for index, command in enumerate(commands):
            elapsed, seconds, report = run_once(command, directory)
            times[index].append(elapsed)
            processor[index].append(seconds)
            reports[index] = report
    for index, command in enumerate(args.executables):
        if reports[index] != reports[0]:
            sys.exit("the report of %s differs from that of %s" % (command, args.executables[0]))
    reference = statistics.median(times[0])
    reference_cpu = statistics.median(processor[0])
    print("%-44s %9s %9s %7s %9s %7s" % ("executable", "median_s", "fastest_s", "speed", "cpu_s",
                                         "cpu"))
    for index, command in enumerate(args.executables):
        median = statistics.median(times[index])
        cpu = statistics.median(processor[index])
        print("%-44s %9.4f %9.4f %6.2fx %9.4f %6.2fx" % (command, median, min(times[index]),
                                                         reference / median, cpu,
                                                         reference_cpu / cpu))
    print("%d rounds; every report byte-identical to the first" % args.runs)


if __name__ == "__main__":
    main()
