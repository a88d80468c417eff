"""python3 -m codeone.dask: the files of a list read on a Dask cluster, as JSON lines."""

from __future__ import annotations

import argparse
import os
import re
import sys
from typing import List, Optional

import codeone
import codeone.dask

_PROGRAM = "codeone.dask"
_EXIT_USAGE = 2


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m codeone.dask",
        description="Reads Code One symbols from image files on a Dask cluster and writes one "
        "JSON line per file (per page of a file of several), in input order: the lines "
        "codeone-read --json writes.",
        epilog="Exit status: 0 every file gave a symbol, 1 some file gave none, 2 usage error, "
        "a file that could not be loaded or a request the library refused.")
    parser.add_argument("files", nargs="*", metavar="FILE", help="image files")
    parser.add_argument("--files-from", metavar="LIST",
                        help="read the paths from LIST, one per line ('-': standard input)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the Dask scheduler, e.g. tcp://host:8786; without it a local "
                        "cluster of one worker process per core is started")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--batch-size", type=int, metavar="N",
                        help="files per task (default: about eight tasks per worker)")
    parser.add_argument("--max", type=int, default=1, metavar="N",
                        help="symbols per image, 0 for all that are found (default 1)")
    parser.add_argument("--region", metavar="L,T,W,H",
                        help="search region in --units (W or H 0: to the edge)")
    parser.add_argument("--units", default="px", choices=("px", "in100", "mm"),
                        help="units of --region and of the boxes")
    parser.add_argument("--dpi", metavar="X[,Y]", help="resolution instead of the file's")
    parser.add_argument("--dark", metavar="RRGGBB", help="dark reference colour")
    parser.add_argument("--light", metavar="RRGGBB", help="light reference colour")
    parser.add_argument("--invert", action="store_true", help="light symbols on a dark ground")
    parser.add_argument("--passes", default=None,
                        help="passes after the plain scan, comma-separated: inverted, "
                        "threshold, rotated, enlarged, all or none (default all)")
    parser.add_argument("--fast", action="store_true", help="the plain scan only (no passes)")
    parser.add_argument("--json", action="store_true",
                        help="accepted for codeone-read's command lines; output is always JSON")
    return parser


def _numbers(text: str, least: int, most: int, low: int, high: int) -> Optional[List[int]]:
    parts = text.split(",")
    if not least <= len(parts) <= most:
        return None
    values = []
    for part in parts:
        if not re.fullmatch(r"[0-9]{1,10}", part) or not low <= int(part) <= high:
            return None
        values.append(int(part))
    return values


def _usage(message: str) -> int:
    sys.stderr.write(f"{_PROGRAM}: {message}\nRun with --help for more information.\n")
    return _EXIT_USAGE


def _options(args: argparse.Namespace) -> dict:
    """read()'s options from the command line, as codeone-read takes them; raises ValueError."""
    options: dict = {"max_symbols": args.max, "units": args.units, "invert": args.invert}
    if args.max < 0:
        raise ValueError("--max wants a number from 0")
    if args.fast and args.passes is not None:
        raise ValueError("--passes excludes --fast")
    options["passes"] = "none" if args.fast else (args.passes if args.passes is not None
                                                  else "all")
    names = options["passes"].split(",")
    if any(n not in codeone.PASS_NAMES and n not in ("all", "none") for n in names):
        raise ValueError("--passes: expected a comma-separated list of inverted, threshold, "
                         f"rotated, enlarged, all or none, got '{options['passes']}'")
    if args.region is not None:
        region = _numbers(args.region, 4, 4, 0, 0x7FFFFFFF)
        if region is None:
            raise ValueError("--region wants four non-negative numbers L,T,W,H")
        options["region"] = tuple(region)
    if args.dpi is not None:
        dpi = _numbers(args.dpi, 1, 2, 1, 1000000)
        if dpi is None:
            raise ValueError("--dpi wants X or X,Y, each from 1 to 1000000")
        options["dpi"] = tuple(dpi) if len(dpi) == 2 else dpi[0]
    for name in ("dark", "light"):
        value = getattr(args, name)
        if value is not None:
            if not re.fullmatch(r"[0-9a-fA-F]{6}", value):
                raise ValueError(f"--{name} wants a colour RRGGBB")
            options[name] = value
    return options


def _paths(args: argparse.Namespace) -> List[str]:
    paths = list(args.files)
    if args.files_from is not None:
        if args.files_from == "-":
            lines = sys.stdin.buffer.read().split(b"\n")
        else:
            with open(args.files_from, "rb") as listing:
                lines = listing.read().split(b"\n")
        paths += [os.fsdecode(line.rstrip(b"\r")) for line in lines if line.strip()]
    return paths


def run(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    try:
        options = _options(args)
        paths = _paths(args)
    except ValueError as error:
        return _usage(str(error))
    except OSError as error:
        return _usage(f"--files-from: {args.files_from}: {error.strerror}")
    if not paths:
        return _usage("no files: give FILE arguments or --files-from")
    if "-" in paths:
        return _usage("'-' (standard input) cannot be read on a cluster; give --files-from -")
    for name in ("workers", "batch_size"):
        value = getattr(args, name)
        if value is not None and value < 1:
            return _usage(f"--{name.replace('_', '-')} wants a number from 1")

    from distributed import Client, LocalCluster

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        workers = args.workers or len(os.sched_getaffinity(0))
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0")
        client = Client(cluster)
    try:
        return _write(client, paths, args.batch_size, options)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


def _write(client, paths: List[str], batch_size: Optional[int], options: dict) -> int:
    if batch_size is None:
        batch_size = codeone.dask._batch_size(len(paths), client)
    bag = codeone.dask.read_files(paths, None, batch_size=batch_size, **options)
    futures = client.compute(bag.to_delayed())
    out = sys.stdout.buffer
    some_failed = some_empty = False
    for future in futures:
        for result in future.result():
            out.write(result.json.encode("utf-8"))
            if result.error is not None:
                some_failed = True
                sys.stderr.write(f"{_PROGRAM}: {result.file}: {result.error}\n")
            if result.status is not None and result.status not in (0, 48):
                some_failed = True
                sys.stderr.write(f"{_PROGRAM}: {result.file}: "
                                 f"{codeone._codeone.status_message(result.status)} "
                                 f"(status {result.status})\n")
            some_empty |= not result.symbols
        out.flush()
        future.release()
    return _EXIT_USAGE if some_failed else 1 if some_empty else 0
