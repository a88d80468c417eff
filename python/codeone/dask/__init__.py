"""Reading many image files on a Dask cluster.

:func:`read_files` spreads the files over the cluster's workers in batches and returns a Dask
bag of one :class:`FileResult` per file, in the order of the paths. The workers need the files
at the same paths (shared storage) and the package ``codeone`` importable; relative paths are
taken from the client's working directory.

    from distributed import Client
    import codeone.dask

    client = Client("tcp://scheduler:8786")
    results = codeone.dask.read_files(paths, client, max_symbols=0).compute()

From a shell, ``python3 -m codeone.dask --scheduler ADDRESS FILE...`` (or ``--files-from
LIST``, or ``-r DIR``) writes one JSON line per file (per page of a file of several), the very
lines ``codeone-read --json`` writes; without ``--scheduler`` it starts a local cluster of one
worker process per core.

A worker that dies during a run loses nothing: the scheduler runs its batches again on the
others, and the bag still holds every file's result.
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Any, Iterable, List, Optional, Union

import codeone
from codeone import _codeone

__all__ = ["FileResult", "read_files", "read_batch", "main"]


@dataclass(frozen=True)
class FileResult:
    """What one file gave.

    Attributes:
        file: the path as it was given.
        status: the library's status, 0 when a symbol was read (on some page), 48 when none
            was, others for a request it refused (on the first page refused); None when the
            file could not be loaded.
        error: why the file could not be loaded (``"timed out after N s"`` past its time
            limit), or ``"page N: REASON"`` for its first page that could not be; else None.
        symbols: the :class:`codeone.Symbol` read, from every page (each with its ``page``).
        json: the file's lines as ``codeone-read --json`` writes them, one per page of a file
            of several, newlines included; with ``explain``, as ``--json --explain`` writes
            them (each with its ``explain`` line; ``"all"`` also the read's ``candidates``).
    """

    file: str
    status: Optional[int]
    error: Optional[str]
    symbols: List[codeone.Symbol]
    json: str


def _explain_level(explain: Union[bool, str]) -> int:
    """0, 1 or 2 for no explanation, each page's line (True), or it and every candidate
    ("all"), as codeone-read's --explain and --explain=all."""
    if explain is False or explain is None:
        return 0
    if explain is True:
        return 1
    if explain == "all":
        return 2
    raise ValueError(f"explain: expected False, True or 'all', got {explain!r}")


def read_batch(paths: List[str], options: dict, names: Optional[List[str]] = None,
               explain: Union[bool, str] = False) -> List[FileResult]:
    """Reads a batch of files on the calling worker; ``options`` are :func:`codeone.read`'s
    (``timeout`` included). ``names``: the paths to report, one for each (by default the
    paths). ``explain``: True, each JSON line says why its page gave what it gave (as
    ``--explain``); ``"all"``, it also lists every candidate (``--explain=all``)."""
    made, timeout = codeone._file_options(options)
    level = _explain_level(explain)
    if names is None:
        names = paths
    results = []
    for path, name in zip(paths, names):
        line, status, error, symbols = _codeone.read_file_json(
            os.fsencode(path), os.fsencode(name), made, timeout, level)
        results.append(FileResult(name, status, error, [codeone._symbol(s) for s in symbols],
                                  line))
    return results


def _absolute(path: str) -> str:
    """The path from the working directory of the caller, for workers that have another one;
    not normalised, so that the system resolves it as here."""
    return path if os.path.isabs(path) else os.path.join(os.getcwd(), path)


def _batch_size(count: int, client: Any) -> int:
    workers = 1
    if client is not None:
        try:
            workers = max(1, len(client.scheduler_info()["workers"]))
        except Exception:  # a client without a scheduler yet: the size for one worker
            workers = 1
    # About eight batches per worker, so that the work evens out, of at most 256 files.
    return max(1, min(256, -(-count // (8 * workers))))


def read_files(paths: Iterable[Any], client: Any = None, *, batch_size: Optional[int] = None,
               explain: Union[bool, str] = False, **options: Any) -> Any:
    """Reads image files on a Dask cluster.

    Args:
        paths: the files (str or os.PathLike), at paths the workers see; a relative path is
            taken from this process's working directory (the workers are handed it made
            absolute; each result keeps the path as given).
        client: a ``distributed.Client``: the bag is computed on its cluster at once
            (persisted) and fetched through it. None: the bag is lazy, computed by whatever
            scheduler is current when it is (a ``Client`` made before, or Dask's default).
        batch_size: files per task; by default about eight tasks per worker, at most 256
            files each.
        explain: True, each result's ``json`` says why each page gave what it gave, as
            ``codeone-read --json --explain`` writes it; ``"all"``, it also carries every
            read's candidates (``--explain=all``).
        **options: those of :func:`codeone.read` (max_symbols, region, units, dpi, passes,
            dark, light, invert, timeout: a time limit for each file, as read() applies it).

    Returns:
        A ``dask.bag.Bag`` of :class:`FileResult`, one per file, in the order of ``paths``.
    """
    import dask
    import dask.bag

    codeone._file_options(options)  # wrong options fail here, not on the workers
    names = [os.fsdecode(os.fspath(p)) for p in paths]
    paths = [_absolute(name) for name in names]
    _explain_level(explain)  # a wrong value fails here, not on the workers
    if batch_size is None:
        batch_size = _batch_size(len(paths), client)
    elif isinstance(batch_size, bool) or not isinstance(batch_size, int) or batch_size < 1:
        raise ValueError(f"batch_size: expected a positive int, got {batch_size!r}")
    if not paths:
        return dask.bag.from_sequence([], npartitions=1)
    starts = range(0, len(paths), batch_size)
    batches = [(paths[i:i + batch_size], names[i:i + batch_size]) for i in starts]
    token = dask.base.tokenize(batches, options, explain)
    parts = [dask.delayed(read_batch, pure=True)(batch, options, batch_names, explain,
                                                 dask_key_name=f"codeone-read-{token}-{i}")
             for i, (batch, batch_names) in enumerate(batches)]
    bag = dask.bag.from_delayed(parts)
    if client is not None:
        bag = client.persist(bag)
    return bag


def main(argv: Optional[List[str]] = None) -> int:
    """``python3 -m codeone.dask``: see ``--help``."""
    from codeone.dask._command import run

    return run(argv)
