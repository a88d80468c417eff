"""python3 -m codeone.dask: the files of a list read on a Dask cluster, as JSON lines."""

from __future__ import annotations

import argparse
import json
import math
import os
import re
import sys
from typing import List, Optional, Tuple, Union

import codeone
import codeone.dask

_PROGRAM = "codeone.dask"
_EXIT_USAGE = 2
_CONNECT_TIMEOUT = 10.0

# Names that say a file is an image: with -r such a file is read (and its error reported)
# even when its content is no image of a known format.
_IMAGE_SUFFIXES = (".bmp", ".dib", ".pbm", ".pgm", ".ppm", ".pnm", ".png", ".tif", ".tiff",
                   ".jpg", ".jpeg", ".jpe", ".jfif", ".gif", ".webp", ".pdf")


def _pass_list() -> str:
    return ", ".join(codeone.PASS_NAMES) + ", all or none"


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m codeone.dask",
        description="Reads Code One symbols from image files on a Dask cluster and writes one "
        "JSON line per file (per page of a file of several), in input order: the lines "
        "codeone-read --json writes.",
        epilog="Exit status: 0 every file gave a symbol, 1 some file gave none (or -r found "
        "none), 2 usage error, a scheduler that cannot be reached, a file that could not be "
        "loaded or timed out, or a request the library refused.")
    parser.add_argument("files", nargs="*", metavar="FILE",
                        help="image files or, with -r, directories")
    parser.add_argument("--files-from", metavar="LIST",
                        help="read the paths from LIST, one per line ('-': standard input)")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="read the image files of directories and their subdirectories, in "
                        "path order, by content (files named as images are read whatever "
                        "they hold; others that are not images are skipped)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the Dask scheduler, e.g. tcp://host:8786; without it a local "
                        "cluster of one worker process per core is started")
    parser.add_argument("--connect-timeout", metavar="SECONDS",
                        help="how long to try to reach the scheduler (default "
                        f"{_CONNECT_TIMEOUT:g})")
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
                        help="passes after the plain scan, comma-separated: "
                        f"{_pass_list()} (default all)")
    parser.add_argument("--fast", action="store_true", help="the plain scan only (no passes)")
    parser.add_argument("--timeout", metavar="SECONDS",
                        help="time limit of each file, looked at before each page's read: a "
                        "page that would start later is not read and the file gets the error "
                        "'timed out after SECONDS s'")
    parser.add_argument("--explain", nargs="?", const=True, default=False, metavar="all",
                        help="add to each line why its page gave what it gave (the 'explain' "
                        "of codeone-read --json --explain); --explain=all also every "
                        "candidate the scan tested (its 'candidates')")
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


def _seconds(name: str, text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = math.nan
    if not (value > 0 and math.isfinite(value)):
        raise ValueError(f"{name} wants a positive number of seconds, got '{text}'")
    return value


def _usage(message: str) -> int:
    sys.stderr.write(f"{_PROGRAM}: {message}\nRun with --help for more information.\n")
    return _EXIT_USAGE


def _error(message: str) -> None:
    sys.stderr.write(f"{_PROGRAM}: {message}\n")


def _options(args: argparse.Namespace) -> dict:
    """read()'s options from the command line, as codeone-read takes them; raises ValueError."""
    options: dict = {"max_symbols": args.max, "units": args.units, "invert": args.invert}
    if args.max < 0:
        raise ValueError("--max wants a number from 0")
    if args.fast and args.passes is not None:
        raise ValueError("--passes excludes --fast")
    if args.explain not in (False, True, "all"):
        raise ValueError(f"--explain takes no value or =all, got '{args.explain}'")
    options["passes"] = "none" if args.fast else (args.passes if args.passes is not None
                                                  else "all")
    names = options["passes"].split(",")
    if any(n not in codeone.PASS_NAMES and n not in ("all", "none") for n in names):
        raise ValueError(f"--passes: expected a comma-separated list of {_pass_list()}, got "
                         f"'{options['passes']}'")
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
    if args.timeout is not None:
        options["timeout"] = _seconds("--timeout", args.timeout)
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


def _is_image(path: str) -> bool:
    """Whether -r reads the file: its first bytes name a known format, its name says it is an
    image, or it cannot be read (then the read says why)."""
    if path.lower().endswith(_IMAGE_SUFFIXES):
        return True
    try:
        with open(path, "rb") as file:
            head = file.read(16)
    except OSError:
        return True
    return codeone._codeone.format_of(head) is not None


def _walk(top: str) -> Tuple[List[str], List[str]]:
    """The files -r reads in the directory `top` and below, in the order of their paths (as
    bytes), and the errors of directories that could not be listed."""
    errors: List[str] = []
    found = []

    def failed(error: OSError) -> None:
        errors.append(f"{error.filename}: {error.strerror}")

    for folder, _, names in os.walk(top, onerror=failed):
        found += [os.path.join(folder, name) for name in names
                  if os.path.isfile(os.path.join(folder, name))]
    found.sort(key=os.fsencode)
    return [path for path in found if _is_image(path)], errors


def _expand(paths: List[str]) -> Tuple[List[str], List[str], List[str]]:
    """-r: the directories among the paths replaced by the files they hold; the directories
    that held none, and the errors of the walks."""
    files, empty, errors = [], [], []
    for path in paths:
        if path != "-" and os.path.isdir(path):
            found, walk_errors = _walk(path)
            files += found
            errors += walk_errors
            if not found:
                empty.append(path)
        else:
            files.append(path)
    return files, empty, errors


def run(argv: Optional[List[str]] = None) -> int:
    args = _parser().parse_args(argv)
    try:
        options = _options(args)
        connect_timeout = (_CONNECT_TIMEOUT if args.connect_timeout is None
                           else _seconds("--connect-timeout", args.connect_timeout))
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
    walk_failed = found_none = False
    if args.recursive:
        paths, empty, errors = _expand(paths)
        for message in errors:
            _error(message)
        for folder in empty:
            _error(f"{folder}: no image file found")
        walk_failed, found_none = bool(errors), bool(empty)
        if not paths:
            return _EXIT_USAGE if walk_failed else 1

    try:
        from distributed import Client, LocalCluster
    except ImportError as error:
        _error(f"Dask's distributed cannot be imported ({error}); it is Debian's "
               f"python3-distributed, for /usr/bin/python3")
        return _EXIT_USAGE

    cluster = None
    try:
        if args.scheduler:
            client = Client(args.scheduler, timeout=connect_timeout)
        else:
            workers = args.workers or len(os.sched_getaffinity(0))
            # Every server of the local cluster (scheduler, workers, their dashboards and
            # health pages) listens on this machine only.
            cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                   worker_dashboard_address="127.0.0.1:0")
            client = Client(cluster, timeout=connect_timeout)
    except Exception as error:  # any failure to reach or start a cluster, in one line
        if cluster is not None:
            cluster.close()
        where = f"the scheduler at {args.scheduler}" if args.scheduler else "a local cluster"
        _error(f"cannot connect to {where}: {_one_line(error)}")
        return _EXIT_USAGE
    try:
        status = _write(client, paths, args.batch_size, options, args.explain)
    except Exception as error:  # the cluster lost during the run
        _error(f"the cluster failed: {_one_line(error)}")
        return _EXIT_USAGE
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if walk_failed:
        return _EXIT_USAGE
    return max(status, 1) if found_none else status


def _one_line(error: BaseException) -> str:
    text = " ".join(str(error).split())
    return text or type(error).__name__


def _errors(result: codeone.dask.FileResult) -> List[str]:
    """codeone-read's messages for the file: one for each line (page) with an error, naming
    the page of a file of several."""
    messages = []
    for line in result.json.split("\n")[:-1]:
        entry = json.loads(line)
        if entry["error"] is not None:
            label = result.file + (f"[{entry['page']}]" if "page" in entry else "")
            messages.append(f"{label}: {entry['error']}")
    return messages


def _write(client, paths: List[str], batch_size: Optional[int], options: dict,
           explain: Union[bool, str]) -> int:
    if batch_size is None:
        batch_size = codeone.dask._batch_size(len(paths), client)
    bag = codeone.dask.read_files(paths, None, batch_size=batch_size, explain=explain, **options)
    futures = client.compute(bag.to_delayed())
    out = sys.stdout.buffer
    some_failed = some_empty = False
    for future in futures:
        for result in future.result():
            out.write(result.json.encode("utf-8"))
            for message in _errors(result):
                some_failed = True
                _error(message)
            some_empty |= not result.symbols
        out.flush()
        future.release()
    return _EXIT_USAGE if some_failed else 1 if some_empty else 0
