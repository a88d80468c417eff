#!/usr/bin/python3
"""Reads on threads: 200 images read by codeone.read on one thread, then on a
ThreadPoolExecutor of 4, and the ratio of the times (the GIL is released during a read).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_threads.py [--kind array|path]

Prints the medians of 5 runs each and the ratio; --limit R makes the exit status 1 when the
ratio is above R (the goal is 0.35 on a machine of 4 cores or more).
"""

import argparse
import glob
import os
import statistics
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from PIL import Image

import codeone

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def inputs(kind, count):
    pages = sorted(glob.glob(os.path.join(HERE, "tests/data/images/page*.bmp")))
    pages.append(os.path.join(HERE, "samples/page00_gray.png"))
    if kind == "array":
        pages = [np.asarray(Image.open(p).convert("L")) for p in pages]
    return [pages[i % len(pages)] for i in range(count)]


def run(images, threads):
    start = time.perf_counter()
    if threads == 1:
        found = sum(len(codeone.read(i, max_symbols=0)) for i in images)
    else:
        with ThreadPoolExecutor(threads) as pool:
            found = sum(len(s) for s in pool.map(lambda i: codeone.read(i, max_symbols=0),
                                                 images))
    return time.perf_counter() - start, found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kind", choices=("array", "path"), default="array")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--limit", type=float)
    args = parser.parse_args()
    images = inputs(args.kind, args.count)
    run(images[:8], 1)  # warm up
    one, many = [], []
    for _ in range(args.repeat):
        t1, found1 = run(images, 1)
        tn, found_n = run(images, args.threads)
        assert found1 == found_n and found1 > 0
        one.append(t1)
        many.append(tn)
    t1, tn = statistics.median(one), statistics.median(many)
    ratio = tn / t1
    print(f"{args.count} {args.kind} images, {found1} symbols, {os.cpu_count()} cores: "
          f"1 thread {t1 * 1000:.0f} ms, {args.threads} threads {tn * 1000:.0f} ms, "
          f"ratio {ratio:.3f}")
    return 1 if args.limit is not None and ratio > args.limit else 0


if __name__ == "__main__":
    raise SystemExit(main())
