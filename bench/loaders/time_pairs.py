#!/usr/bin/python3
"""Times two commands as whole processes, in turn (A B A B ...), and prints the median of each
and of the ratio A/B taken pair by pair, with the spread (min and max).

    time_pairs.py [--runs N] [--warmup N] --a 'COMMAND A' --b 'COMMAND B'

Each command is split as a shell splits words and run without a shell, its output thrown away;
its wall time is read around it and its CPU time from the children's accounting. Pairing keeps
the ratio meaningful when the machine's speed drifts during the run."""

import argparse
import resource
import shlex
import statistics
import subprocess
import sys
import time


def run_once(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    status = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, status


def spread(values):
    return f"{min(values):.4f} {statistics.median(values):.4f} {max(values):.4f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--a", required=True, help="command A")
    parser.add_argument("--b", required=True, help="command B (the floor)")
    args = parser.parse_args()
    a, b = shlex.split(args.a), shlex.split(args.b)
    for _ in range(args.warmup):
        run_once(a)
        run_once(b)
    walls = {"A": [], "B": []}
    cpus = {"A": [], "B": []}
    for _ in range(args.runs):
        for name, command in (("A", a), ("B", b)):
            wall, cpu, status = run_once(command)
            if status not in (0, 1):
                sys.exit(f"time_pairs.py: command {name} exited with {status}")
            walls[name].append(wall)
            cpus[name].append(cpu)
    ratio = [x / y for x, y in zip(walls["A"], walls["B"])]
    print(f"{'':8}{'min':>8} {'median':>7} {'max':>7}  ({args.runs} runs each, in turn)")
    for name in ("A", "B"):
        print(f"{name} wall  {spread(walls[name])}   cpu {spread(cpus[name])}")
    print(f"A/B wall {spread(ratio)}")


if __name__ == "__main__":
    main()
