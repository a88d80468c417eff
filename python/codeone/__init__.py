"""Reads Code One two-dimensional symbols (versions A to H) from images.

>>> import codeone
>>> for symbol in codeone.read("samples/s001_A_text_bmp1_m4.bmp"):
...     print(symbol.version, symbol.text, symbol.box)
A YL;b Box(left=16, top=17, width=71, height=61)

:func:`read` takes a NumPy array, a PIL image, the bytes of an image file or a path, and
returns a list of :class:`Symbol`. Reads release the GIL: reads on several threads run at once.
:mod:`codeone.dask` spreads the files of an archive over a Dask cluster.
"""

from __future__ import annotations

import math
import os
from dataclasses import dataclass, replace
from typing import Any, Iterable, List, NamedTuple, Optional, Tuple, Union

from . import _codeone

__all__ = ["read", "merge", "Message", "Symbol", "Box", "Point", "Sequence", "Eci", "LoadError", "PASS_NAMES", "__version__"]

__version__ = _codeone.PACKAGE_VERSION

#: The passes a read may run after its plain scan, by name.
PASS_NAMES: Tuple[str, ...] = tuple(_codeone.PASSES)

_UNITS = {"px": 0, "in100": 1, "mm": 2}
_UNIT_NAMES = {value: name for name, value in _UNITS.items()}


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
    """A symbol's place in a Structured Append sequence: part ``index`` of ``count``."""

    index: int
    count: int


class Eci(NamedTuple):
    """An ECI designator: its number (3 ISO 8859-1, 26 UTF-8, 899 binary, ...) and the byte of
    the message where the text it governs begins."""

    number: int
    position: int


@dataclass(frozen=True)
class Symbol:
    """One symbol read from an image.

    Attributes:
        version: the version letter, ``"A"`` to ``"H"``.
        version_index: the version's index, 3 (A) to 10 (H).
        data: the data bytes.
        text: the data as UTF-8 when it is valid UTF-8, else each byte as its Latin-1
            character (as ``codeone-read --json`` gives it).
        margin: the error-correction margin in percent (100 for a clean symbol).
        header: the value of the header codewords (513 on a structured-append symbol), 0 when
            there are none.
        box: left, top, width, height of its bounding box, in ``units``.
        units: ``"px"``, ``"in100"`` (hundredths of an inch) or ``"mm"``.
        corners: the four outer corners, top left, top right, bottom right, bottom left of the
            upright symbol (the side of its long centre bars on top), in ``units``.
        angle: degrees from 0 to 360, the direction of the top edge counter-clockwise from the
            x axis, with row 0 of the image on top; 0 upright.
        pass_: the names of the passes that read it (``("plain",)`` for the plain scan; for
            example ``("rotated",)``), as ``codeone-read --json`` names them.
        page: the page of the file it is on, from 1 (1 for arrays and single images).
        sequence: for a Structured Append part, its :class:`Sequence` (index, count); else
            None.
        eci: the ECI designators in order (empty for a symbol without them).
        message: the data without the ECI designators, each doubled backslash single (for a
            symbol without ECI its data).
        gs1: True when the symbol says its data are GS1 element strings (FNC1 in first
            position); ``data`` then hold them with the separator 29 after variable-length
            ones.
        hri: for GS1 the human-readable form ``"(01)09501101530003(10)AB12"`` when every
            Application Identifier is known; else None.

    ``text`` is the message as UTF-8 when the symbol has ECI designators and each names a
    character set that is converted (ISO 8859, Windows code pages, UTF-8, UTF-16, UTF-32,
    Shift JIS, GB 2312, GBK, GB 18030, Big5, EUC-KR); else as above, of the message.
    """

    version: str
    version_index: int
    data: bytes
    text: str
    margin: int
    header: int
    box: Box
    units: str
    corners: Tuple[Point, Point, Point, Point]
    angle: float
    pass_: Tuple[str, ...]
    page: int = 1
    sequence: Optional[Sequence] = None
    eci: Tuple[Eci, ...] = ()
    message: bytes = b""
    gs1: bool = False
    hri: Optional[str] = None


@dataclass(frozen=True)
class Message:
    """A message: one symbol of no Structured Append sequence, or the parts of a sequence.

    Attributes:
        count: the sequence's count of parts; 0 for a symbol of no sequence.
        parts: its symbols, in the order of their indexes.
        missing: the indexes (1 to ``count``) of the parts not found.
        symbol: complete, the symbol itself or the first part with the parts joined: their
            ``data`` and ``message`` one after another, the designators at their places in the
            joined message, its ``text`` and, for GS1, ``hri``; ``sequence`` is
            ``Sequence(0, count)``. None for an incomplete sequence, so that a part is never
            taken for the whole.
    """

    count: int
    parts: Tuple["Symbol", ...]
    missing: Tuple[int, ...]
    symbol: Optional["Symbol"]

    @property
    def complete(self) -> bool:
        """True when no part is missing."""
        return not self.missing


class LoadError(ValueError):
    """An image file that could not be loaded, or that passed its time limit: ``filename``
    names it, ``reason`` says why (``"page N: ..."`` for a page of a file of several;
    ``"timed out after N s"``)."""

    def __init__(self, filename: str, reason: str) -> None:
        super().__init__(f"{filename}: {reason}")
        self.filename = filename
        self.reason = reason


def _pass_names(bits: int) -> Tuple[str, ...]:
    names = tuple(name for name, bit in _codeone.PASSES.items() if bits & bit)
    return names or ("plain",)


def _symbol(fields: tuple) -> Symbol:
    (version, index, data, text, margin, header, box, units, corners, angle, bits, page,
     sequence, eci, message, gs1, hri) = fields
    return Symbol(version, index, data, text, margin, header, Box(*box), _UNIT_NAMES[units],
                  tuple(Point(*c) for c in corners), angle, _pass_names(bits), page,
                  Sequence(*sequence) if sequence else None, tuple(Eci(*e) for e in eci),
                  message, gs1, hri)


def _integer(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name}: expected {low} to {high}, got {value}")
    return value


def _passes(passes: Any) -> int:
    if isinstance(passes, str):
        names = [name.strip() for name in passes.split(",")]
    else:
        try:
            names = list(passes)
        except TypeError:
            raise TypeError("passes: expected 'all', 'none', a comma-separated string or an "
                            f"iterable of pass names, got {type(passes).__name__}") from None
    bits = 0
    for name in names:
        if not isinstance(name, str):
            raise TypeError(f"passes: expected pass names (str), got {type(name).__name__}")
        if name == "all":
            bits |= _codeone.ALL_PASSES
        elif name in _codeone.PASSES:
            bits |= _codeone.PASSES[name]
        elif name != "none":
            raise ValueError(f"passes: expected names from {', '.join(PASS_NAMES)}, 'all' or "
                             f"'none', got {name!r}")
    return bits


def _colour(name: str, value: Any) -> Optional[int]:
    if value is None:
        return None
    if isinstance(value, str):
        digits = value[1:] if value.startswith("#") else value
        if len(digits) != 6 or any(c not in "0123456789abcdefABCDEF" for c in digits):
            raise ValueError(f"{name}: expected a colour 'RRGGBB', got {value!r}")
        return int(digits, 16)
    if isinstance(value, tuple) and len(value) == 3:
        r, g, b = (_integer(name, c, 0, 255) for c in value)
        return r << 16 | g << 8 | b
    if isinstance(value, int) and not isinstance(value, bool):
        return _integer(name, value, 0, 0xFFFFFF)
    raise TypeError(f"{name}: expected 0xRRGGBB, 'RRGGBB' or (r, g, b), got {value!r}")


def _dpi(dpi: Any) -> Tuple[int, int]:
    if dpi is None:
        return 0, 0
    values = dpi if isinstance(dpi, (tuple, list)) else (dpi,)
    if len(values) not in (1, 2):
        raise ValueError(f"dpi: expected X or (X, Y), got {dpi!r}")
    out = []
    for v in values:
        if isinstance(v, bool) or not isinstance(v, (int, float)):
            raise TypeError(f"dpi: expected a number or (x, y) numbers, got {dpi!r}")
        if not 1 <= v <= 1000000:
            raise ValueError(f"dpi: expected 1 to 1000000 dots per inch, got {v!r}")
        out.append(int(round(v)))
    return out[0], out[-1]


def _options(max_symbols: Optional[int], region: Any, units: str, dpi: Any, passes: Any,
             dark: Any, light: Any, invert: bool) -> "_codeone.Options":
    if max_symbols is None or max_symbols == 0:
        count = _codeone.EVERY_SYMBOL
    else:
        if isinstance(max_symbols, bool) or not isinstance(max_symbols, int):
            raise TypeError(f"max_symbols: expected an int, got {type(max_symbols).__name__}")
        if not 1 <= max_symbols <= _codeone.EVERY_SYMBOL:
            raise ValueError(f"max_symbols: expected 1 to {_codeone.EVERY_SYMBOL}, or 0 or None "
                             f"for every symbol, got {max_symbols}")
        count = max_symbols
    if region is not None:
        try:
            region = tuple(region)
        except TypeError:
            raise TypeError("region: expected (left, top, width, height), got "
                            f"{type(region).__name__}") from None
        if len(region) != 4:
            raise ValueError(f"region: expected (left, top, width, height), got {region!r}")
        region = [_integer("region", v, 0, 0x7FFFFFFF) for v in region]
    if units not in _UNITS:
        raise ValueError(f"units: expected 'px', 'in100' or 'mm', got {units!r}")
    xdpi, ydpi = _dpi(dpi)
    return _codeone.Options(count, region, _UNITS[units], xdpi, ydpi, _passes(passes),
                            _colour("dark", dark), _colour("light", light), bool(invert))


def _timeout(timeout: Any) -> Optional[float]:
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError(f"timeout: expected seconds (a number) or None, got "
                        f"{type(timeout).__name__}")
    if not (timeout > 0 and math.isfinite(timeout)):
        raise ValueError(f"timeout: expected a positive number of seconds, got {timeout!r}")
    return float(timeout)


def _file_options(kwargs: dict) -> Tuple["_codeone.Options", Optional[float]]:
    """The options and the time limit from read()'s keyword arguments, those given (for
    codeone.dask)."""
    args = dict(max_symbols=1, region=None, units="px", dpi=None, passes="all", dark=None,
                light=None, invert=False)
    unknown = set(kwargs) - set(args) - {"timeout"}
    if unknown:
        raise TypeError(f"unknown option {sorted(unknown)[0]!r}")
    args.update((k, v) for k, v in kwargs.items() if k != "timeout")
    return _options(**args), _timeout(kwargs.get("timeout"))


def _grey_levels(values: Any) -> Any:
    """8-bit grey levels of an integer array: uint16 as 16-bit levels; other integer types
    (int32, PIL's mode "I") as 8-bit levels when every value is 0 to 255, else as 16-bit levels
    when every value is 0 to 65535, else refused. A 16-bit level v becomes
    (v * 255 + 32767) // 65535, as 16-bit PNM samples are scaled."""
    import numpy as np

    if values.dtype.type != np.uint16:
        low, high = (int(values.min()), int(values.max())) if values.size else (0, 0)
        if low < 0 or high > 65535:
            raise ValueError(f"an array of {values.dtype} is read as grey levels 0 to 255 or 0 to "
                             f"65535, got values from {low} to {high}")
        if high <= 255:
            return values.astype(np.uint8)
    return ((values.astype(np.uint32) * 255 + 32767) // 65535).astype(np.uint8)


def _array_from_pil(image: Any) -> Tuple[Any, Any]:
    import numpy as np

    dpi = image.info.get("dpi")
    mode = image.mode
    if mode not in ("1", "L", "RGB", "RGBA"):
        if mode in ("LA", "PA") or (mode == "P" and "transparency" in image.info):
            image = image.convert("RGBA")
        elif mode in ("I;16", "I;16B", "I;16L", "I"):
            values = np.asarray(image)
            if mode.startswith("I;16"):
                values = values.astype(np.uint16)
            return _grey_levels(values), dpi
        elif mode == "F":
            # Floating grey levels into 8 bits, 0 to the largest value (at least 255).
            values = np.asarray(image, dtype=np.float64)
            top = float(values.max()) if values.size and values.max() > 255 else 255.0
            return np.clip(values * (255.0 / top) + 0.5, 0, 255).astype(np.uint8), dpi
        elif mode in ("P", "CMYK", "YCbCr", "LAB", "HSV", "RGBX", "RGBa", "La"):
            image = image.convert("RGB")
        else:
            raise ValueError(f"PIL image of mode {mode!r} cannot be read: expected 1, L, P, RGB, "
                             "RGBA or a mode PIL converts to RGB")
    return np.asarray(image), dpi


def _is_pil(image: Any) -> bool:
    return hasattr(image, "getim") and hasattr(image, "mode") and hasattr(image, "convert")


def _check_array(array: Any) -> Any:
    import numpy as np

    grey_only = array.dtype.type in (np.uint16, np.int32)  # either byte order
    if array.dtype != np.uint8 and array.dtype != np.bool_ and not grey_only:
        raise TypeError("expected an array of dtype uint8 or bool, or uint16 or int32 grey "
                        f"levels, got {array.dtype}")
    if array.dtype == np.bool_ and array.ndim != 2:
        raise ValueError(f"expected a bool array of shape (height, width), got shape {array.shape}")
    if array.ndim == 3 and array.shape[2] == 1:
        array = array[:, :, 0]
    if grey_only and array.ndim != 2:
        raise TypeError(f"an array of {array.dtype} holds grey levels of shape (height, width); "
                        f"colour must be uint8, got {array.dtype} of shape {array.shape}")
    if array.ndim not in (2, 3) or (array.ndim == 3 and array.shape[2] not in (3, 4)):
        raise ValueError("expected an array of shape (height, width) grey, (height, width, 3) "
                         f"RGB or (height, width, 4) RGBA, got shape {array.shape}")
    if array.shape[0] == 0 or array.shape[1] == 0:
        raise ValueError(f"empty image: expected at least one pixel, got shape {array.shape}")
    if grey_only:
        array = _grey_levels(array)
    return array


ImageInput = Union["os.PathLike[str]", str, bytes, bytearray, memoryview, Any]


def read(image: ImageInput, *, max_symbols: Optional[int] = 1,
         region: Optional[Tuple[int, int, int, int]] = None, units: str = "px",
         dpi: Union[None, float, Tuple[float, float]] = None,
         passes: Union[str, Iterable[str]] = "all",
         dark: Union[None, int, str, Tuple[int, int, int]] = None,
         light: Union[None, int, str, Tuple[int, int, int]] = None,
         invert: bool = False, timeout: Optional[float] = None) -> list:
    """Reads the Code One symbols of an image.

    Args:
        image: one of
            - a NumPy array of dtype uint8: (height, width) grey levels, (height, width, 3) red,
              green and blue, (height, width, 4) red, green, blue and alpha (laid over white);
            - a NumPy array of dtype bool, (height, width): True light, False dark (as PIL's
              mode "1" has it);
            - a NumPy array of dtype uint16, (height, width): 16-bit grey levels, each v read
              as the 8-bit level (v * 255 + 32767) // 65535;
            - a NumPy array of dtype int32, (height, width) (as PIL's mode "I" gives): 8-bit
              grey levels when every value is 0 to 255, else 16-bit ones as uint16 when every
              value is 0 to 65535; other values are refused;
            - a PIL image (modes 1, L, RGB and RGBA as they are; I;16 and I as the uint16 and
              int32 arrays above; others converted; its dpi serves unless ``dpi`` is given);
            - the bytes of an image file (bytes, bytearray or memoryview), any format
              ``codeone-read`` loads, every page of a file of several;
            - a path (str or os.PathLike) of such a file.
            Arrays whose rows are laid out as the library reads them (grey or bool, one byte
            per pixel, rows a multiple of 4 bytes apart) are read where they lie; others,
            slices and strided views included, are copied first.
        max_symbols: symbols per image; the read stops after that many. None or 0: every
            symbol found.
        region: (left, top, width, height) to search, in ``units``; a width or height of 0
            reaches the image's edge.
        units: units of ``region`` and of the results: "px" pixels, "in100" hundredths of an
            inch, "mm" millimetres (these two need a resolution).
        dpi: the resolution, X or (X, Y) dots per inch, instead of the file's.
        passes: passes after the plain scan when it found fewer than ``max_symbols``: "all"
            (default), "none", names separated by commas, or an iterable of names from
            ``PASS_NAMES`` ("inverted", "threshold", "rotated", "enlarged", "perspective").
        dark, light: colour references for dark and light modules, 0xRRGGBB, "RRGGBB" or
            (r, g, b); either one given switches references on.
        invert: read light symbols on a dark ground.
        timeout: for a path or the bytes of a file, a time limit in seconds (None: none). The
            clock starts with the call and runs through opening and reading a path's bytes,
            loading the pages and reading them; it is looked at before each page's read (a
            read itself cannot be cut short), so a file may take its limit plus one page's
            read and the next page's load. A page whose read would start later is not read:
            the file raises LoadError with the reason "timed out after N s" ("page N: timed
            out after N s" for a page of a file of several). Arrays and PIL images, read in
            one step, take none.

    Returns:
        A list of :class:`Symbol`, in the order they were read; empty when there is none.

    Raises:
        TypeError: an input of a type it does not take, or an array of another dtype.
        ValueError: an array of a shape it does not take, an empty image, integer grey levels
            out of range, an option out of range, a timeout given for an array, or a request
            the library refuses (a region outside the image, units of inches or millimetres
            without a resolution).
        LoadError: (a ValueError) a file or bytes that could not be loaded, or a page of them
            ("page N: REASON"), or that passed ``timeout``; names the file.
        OSError: a path that cannot be opened (FileNotFoundError, IsADirectoryError, ...).
    """
    options = _options(max_symbols, region, units, dpi, passes, dark, light, invert)
    limit = _timeout(timeout)
    name = None
    if isinstance(image, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(image))
        name = path
        try:
            status_of_path = os.stat(path)
        except OSError as error:
            raise type(error)(error.errno, error.strerror, path) from None
        import stat

        if stat.S_ISDIR(status_of_path.st_mode):
            raise IsADirectoryError(21, "Is a directory", path)
        status, error, symbols = _codeone.read_path(os.fsencode(path), options, limit)
    elif isinstance(image, (bytes, bytearray, memoryview)):
        name = "<bytes>"
        view = memoryview(image)
        if not view.c_contiguous or view.itemsize != 1:
            view = memoryview(view.tobytes())
        status, error, symbols = _codeone.read_bytes(view.cast("B"), options, limit)
    else:
        if limit is not None:
            raise ValueError("timeout: a time limit is for image files (a path or bytes); an "
                             "array or PIL image is read in one step that cannot be cut short")
        dpi_default = None
        if _is_pil(image):
            array, dpi_default = _array_from_pil(image)
        elif hasattr(image, "__array_interface__") or hasattr(image, "__array__"):
            import numpy as np

            array = np.asarray(image)
        else:
            raise TypeError("expected a NumPy array, a PIL image, bytes of an image file or a "
                            f"path, got {type(image).__name__}")
        array = _check_array(array)
        xdpi, ydpi = (0, 0)
        if dpi is None and dpi_default:
            try:
                xdpi, ydpi = _dpi(tuple(float(v) for v in dpi_default))
            except (TypeError, ValueError):
                xdpi, ydpi = (0, 0)
        status, error, symbols = _codeone.read_array(array, options, xdpi, ydpi)
    if error is not None:
        raise LoadError(name, error)
    if status not in (0, 48):
        raise ValueError(f"{_codeone.status_message(status)} (status {status})")
    return [_symbol(fields) for fields in symbols]


def merge(symbols: Iterable[Symbol]) -> List[Message]:
    """Joins the parts of each Structured Append sequence among ``symbols`` (one read's, or
    several reads' in the order they were made), as ``codeone-read --merge`` does.

    Symbols of no sequence are messages of their own; the parts of each sequence become one,
    in the order of the first symbol of each. Code One sequences carry no identifier: a part
    joins the earliest sequence of its count that lacks its index, else begins another.

    Returns a list of :class:`Message`.
    """
    symbols = list(symbols)
    for symbol in symbols:
        if not isinstance(symbol, Symbol):
            raise TypeError(f"merge: expected Symbol objects, got {type(symbol).__name__}")
    given = [(s.data, s.message, [tuple(e) for e in s.eci],
              s.sequence.index if s.sequence else 0, s.sequence.count if s.sequence else 0,
              s.gs1) for s in symbols]
    messages = []
    for count, parts, missing, joined in _codeone.merge_sequences(given):
        members = tuple(symbols[i] for i in parts)
        symbol = None
        if joined is not None and count == 0:
            symbol = members[0]
        elif joined is not None:
            data, message, eci, text, hri = joined
            symbol = replace(members[0], data=data, message=message,
                             eci=tuple(Eci(*e) for e in eci), text=text, hri=hri,
                             sequence=Sequence(0, count))
        messages.append(Message(count, members, tuple(missing), symbol))
    return messages
