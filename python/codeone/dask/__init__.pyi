"""Reading many image files on a Dask cluster."""

import os
from typing import Any, Iterable, List, Optional, Union

from codeone import Symbol

class FileResult:
    """What one file gave."""

    file: str
    """The path as it was given."""
    status: Optional[int]
    """The library's status (0 read, 48 none found); None when not loaded."""
    error: Optional[str]
    """Why the file could not be loaded ("timed out after N s" past its time limit; "page N:
    REASON" for a page of a file of several), else None."""
    symbols: List[Symbol]
    """The symbols read, from every page."""
    json: str
    """The file's lines as codeone-read --json writes them (one per page of a file of several),
    newlines included; with explain, as --json --explain writes them (explain="all": as
    --json --explain=all)."""
    def __init__(self, file: str, status: Optional[int], error: Optional[str],
                 symbols: List[Symbol], json: str) -> None: ...

def read_batch(paths: List[str], options: dict, names: Optional[List[str]] = None,
               explain: Union[bool, str] = False) -> List[FileResult]:
    """Reads a batch of files on the calling worker, each reported by its name (by default
    its path)."""

def read_files(paths: Iterable[str | os.PathLike[str]], client: Any = None, *,
               batch_size: Optional[int] = None, explain: Union[bool, str] = False,
               max_symbols: Optional[int] = ..., region: Any = ..., units: str = ...,
               dpi: Any = ..., passes: Any = ..., dark: Any = ..., light: Any = ...,
               invert: bool = ..., timeout: Optional[float] = ...) -> Any:
    """A dask.bag.Bag of one FileResult per file, in the order of `paths` (relative ones from
    this process's working directory), read in batches on the cluster's workers (on
    `client`'s cluster, persisted, when it is given)."""

def main(argv: Optional[List[str]] = None) -> int:
    """python3 -m codeone.dask."""
