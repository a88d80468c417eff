"""Reads Code One two-dimensional symbols (versions A to H) from images."""

import os
from typing import Any, Iterable, List, NamedTuple, Optional, Tuple, Union

__version__: str
PASS_NAMES: Tuple[str, ...]

class Box(NamedTuple):
    """A symbol's bounding box, in the read's units."""

    left: int
    top: int
    width: int
    height: int

class Point(NamedTuple):
    """A corner of a symbol, in the read's units."""

    x: int
    y: int

class Sequence(NamedTuple):
    """A symbol's place in a Structured Append sequence: part `index` of `count`."""

    index: int
    count: int

class Eci(NamedTuple):
    """An ECI designator: its number and the byte of the message where its text begins."""

    number: int
    position: int

class Symbol:
    """One symbol read from an image."""

    version: str
    """The version letter, "A" to "H"."""
    version_index: int
    """3 (A) to 10 (H)."""
    data: bytes
    """The data bytes."""
    text: str
    """The message as UTF-8 when its ECI designators name converted character sets; else the
    message (for a symbol without ECI its data) as UTF-8 when valid, else each byte as its
    Latin-1 character."""
    margin: int
    """Error-correction margin in percent (100 for a clean symbol)."""
    header: int
    """Value of the header codewords (513 on a structured-append symbol), 0 when none."""
    box: Box
    """Left, top, width, height, in `units`."""
    units: str
    """"px", "in100" or "mm"."""
    corners: Tuple[Point, Point, Point, Point]
    """Top left, top right, bottom right, bottom left of the upright symbol, in `units`."""
    angle: float
    """Degrees 0 to 360, the top edge's direction counter-clockwise from the x axis."""
    pass_: Tuple[str, ...]
    """Names of the passes that read it; ("plain",) for the plain scan."""
    page: int
    """Page of the file, from 1."""
    sequence: Optional[Sequence]
    """Part index of count for a Structured Append part, else None."""
    eci: Tuple[Eci, ...]
    """The ECI designators in order; empty for a symbol without them."""
    message: bytes
    """The data without ECI designators, each doubled backslash single."""
    gs1: bool
    """True when the symbol says its data are GS1 element strings."""
    hri: Optional[str]
    """The GS1 human-readable form "(01)...(10)...", or None."""
    def __init__(self, version: str, version_index: int, data: bytes, text: str, margin: int,
                 header: int, box: Box, units: str, corners: Tuple[Point, Point, Point, Point],
                 angle: float, pass_: Tuple[str, ...], page: int = ...,
                 sequence: Optional[Sequence] = ..., eci: Tuple[Eci, ...] = ...,
                 message: bytes = ..., gs1: bool = ..., hri: Optional[str] = ...) -> None: ...

class LoadError(ValueError):
    """An image file that could not be loaded."""

    filename: str
    reason: str
    def __init__(self, filename: str, reason: str) -> None: ...

Colour = Union[int, str, Tuple[int, int, int]]
ImageInput = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, Any]

def read(image: ImageInput, *, max_symbols: Optional[int] = 1,
         region: Optional[Tuple[int, int, int, int]] = None, units: str = "px",
         dpi: Union[None, float, Tuple[float, float]] = None,
         passes: Union[str, Iterable[str]] = "all", dark: Optional[Colour] = None,
         light: Optional[Colour] = None, invert: bool = False,
         timeout: Optional[float] = None) -> List[Symbol]:
    """Reads the Code One symbols of an image.

    `image`: a NumPy array (uint8 (H, W) grey, (H, W, 3) RGB, (H, W, 4) RGBA; bool (H, W),
    True light; uint16 (H, W) 16-bit grey, v read as (v * 255 + 32767) // 65535; int32 (H, W)
    8-bit grey when every value is 0 to 255, else 16-bit grey up to 65535, else refused), a
    PIL image, the bytes of an image file, or a path (str or os.PathLike).
    `max_symbols`: None or 0 for every symbol found. `region`: (left, top, width, height) in
    `units` ("px", "in100", "mm"). `dpi`: X or (X, Y). `passes`: "all", "none", names joined
    by commas or an iterable of names from PASS_NAMES. `dark`, `light`: colour references.
    `invert`: light symbols on a dark ground. `timeout`: for a path or bytes, seconds from the
    call, looked at before each page's read; a page that would start later is not read and
    LoadError says "timed out after N s" ("page N: ..." for a page of a file of several).

    Raises TypeError (input type, dtype), ValueError (shape, empty image, grey levels out of
    range, options, a timeout for an array, refused requests), LoadError (a file that could
    not be loaded or timed out, named) and OSError (a path that cannot be opened).
    """

class Message:
    """One symbol of no Structured Append sequence, or the parts of a sequence (merge)."""

    count: int
    """The sequence's count of parts; 0 for a symbol of no sequence."""
    parts: Tuple[Symbol, ...]
    """Its symbols, in the order of their indexes."""
    missing: Tuple[int, ...]
    """The indexes of the parts not found."""
    symbol: Optional[Symbol]
    """The symbol, or the parts joined (data, message, eci, text, hri; sequence (0, count));
    None for an incomplete sequence."""
    @property
    def complete(self) -> bool: ...
    def __init__(self, count: int, parts: Tuple[Symbol, ...], missing: Tuple[int, ...],
                 symbol: Optional[Symbol]) -> None: ...

def merge(symbols: Iterable[Symbol]) -> List[Message]:
    """Joins the parts of each Structured Append sequence among `symbols` (one read's, or
    several reads' in order) as codeone-read --merge does: symbols of no sequence stand alone;
    a part joins the earliest sequence of its count that lacks its index. Raises TypeError for
    anything but Symbol objects."""
