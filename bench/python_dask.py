#!/usr/bin/python3
"""Files per second through codeone.dask: 2000 small images (copies of the test symbols in
tests/data/images, about 100 x 100 pixels each) read on LocalClusters of 1, 2 and 4 worker
processes (one thread each), after the cluster has started and read them once.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_dask.py [--files N] [--workers 1,2,4]
"""

import argparse
import glob
import os
import shutil
import statistics
import tempfile
import time

import distributed

import codeone.dask

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def small_images(directory, count):
    sources = [p for p in sorted(glob.glob(os.path.join(HERE, "tests/data/images/*.bmp")))
               if not os.path.basename(p).startswith("page")]
    paths = []
    for i in range(count):
        path = os.path.join(directory, f"{i:05d}_{os.path.basename(sources[i % len(sources)])}")
        shutil.copyfile(sources[i % len(sources)], path)
        paths.append(path)
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--workers", default="1,2,4")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        paths = small_images(directory, args.files)
        for workers in (int(w) for w in args.workers.split(",")):
            cluster = distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                               processes=True, dashboard_address=":0")
            with distributed.Client(cluster) as client:
                codeone.dask.read_files(paths, client).compute()  # warm up
                times = []
                for _ in range(args.repeat):
                    start = time.perf_counter()
                    results = codeone.dask.read_files(paths, client).compute()
                    times.append(time.perf_counter() - start)
                    assert len(results) == len(paths) and all(r.symbols for r in results)
            cluster.close()
            best = statistics.median(times)
            print(f"{workers} worker(s): {len(paths)} files in {best:.3f} s, "
                  f"{len(paths) / best:.0f} files/s")


if __name__ == "__main__":
    main()
