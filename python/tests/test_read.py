"""codeone.read: every input kind, the results of codeone-read, every bad input."""

import os
import pathlib
import pickle
import re
import subprocess
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest
from PIL import Image

import codeone
from conftest import CODEONE_READ, SOURCE_DIR, cli_json, images, slow_pages

PAGE = os.path.join(SOURCE_DIR, "samples/page00_gray.png")  # four symbols: A, A, E, D
COLOUR = os.path.join(SOURCE_DIR, "tests/data/images/s008_A_digit_colour.bmp")
ONE_BIT = os.path.join(SOURCE_DIR, "samples/s001_A_text_bmp1_m4.bmp")


def summary(symbols):
    return [(s.version, s.data, s.box, s.corners, s.pass_) for s in symbols]


@pytest.fixture(scope="module")
def page():
    """The page as a grey array and what read() gives for it from its file."""
    grey = np.asarray(Image.open(PAGE).convert("L"))
    expected = summary(codeone.read(PAGE, max_symbols=0))
    assert len(expected) == 4 and grey.shape == (1000, 1200)
    return grey, expected


def symbol_as_json(symbol):
    """A Symbol in the form of codeone-read --json's entries."""
    return {
        "version": symbol.version, "versionIndex": symbol.version_index,
        "length": len(symbol.data), "dataHex": symbol.data.hex(), "text": symbol.text,
        "margin": symbol.margin, "header": symbol.header, "box": list(symbol.box),
        "units": {"px": 0, "in100": 1, "mm": 2}[symbol.units],
        "corners": [list(c) for c in symbol.corners], "angle": round(symbol.angle, 2),
        "pass": ",".join(symbol.pass_),
        **content_as_json(symbol),
    }


def content_as_json(symbol):
    """The fields codeone-read --json adds for a symbol's sequence, ECI and GS1."""
    fields = {}
    if symbol.sequence is not None:
        fields["sequence"] = {"index": symbol.sequence.index, "count": symbol.sequence.count}
    if symbol.eci or symbol.message != symbol.data:
        fields["eci"] = [{"number": e.number, "position": e.position} for e in symbol.eci]
        fields["message"] = message_text(symbol.message)
        fields["messageHex"] = symbol.message.hex()
    if symbol.gs1:
        fields["gs1"] = True
        fields["hri"] = symbol.hri
    return fields


def message_text(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


@pytest.mark.parametrize("cli_args, kwargs", [
    ((), {}),
    (("--max", "0"), {"max_symbols": 0}),
    (("--max", "0", "--passes", "none"), {"max_symbols": None, "passes": "none"}),
    (("--max", "2", "--passes", "rotated,enlarged"), {"max_symbols": 2,
                                                      "passes": ["rotated", "enlarged"]}),
    (("--max", "0", "--invert"), {"max_symbols": 0, "invert": True}),
    (("--max", "0", "--units", "mm", "--dpi", "300,150"), {"max_symbols": 0, "units": "mm",
                                                           "dpi": (300, 150)}),
    (("--region", "0,0,100,90"), {"region": (0, 0, 100, 90)}),
    (("--dark", "202020", "--light", "e0e0e0"), {"dark": "202020", "light": (224, 224, 224)}),
])
def test_results_equal_codeone_read(cli_args, kwargs):
    files = images()
    pages = {}
    for line in cli_json(*cli_args, *files):
        pages.setdefault(line["file"], []).append(line)
    assert list(pages) == files
    found = 0
    for path in files:
        lines = pages[path]
        refused = [line["status"] for line in lines if line["status"] not in (0, 48)]
        if refused:
            with pytest.raises(ValueError, match=f"status {refused[0]}"):
                codeone.read(path, **kwargs)
            continue
        # Every page's symbols in page order, each with the page its line names.
        expected = [dict(entry, page=line.get("page", 1)) for line in lines
                    for entry in line["symbols"]]
        symbols = codeone.read(path, **kwargs)
        assert [dict(symbol_as_json(s), page=s.page) for s in symbols] == expected, path
        found += len(symbols)
    assert found >= len(files) // 2


FORMATS = os.path.join(SOURCE_DIR, "tests/data/io/formats")
# The fixtures' two pages (frames) hold these symbols, in this order.
PAGE_SOURCES = [os.path.join(SOURCE_DIR, "tests/data/images", name)
                for name in ("s001_A_text_bmp1_m4.bmp", "z01_B_structapp_bmp1w_m4.bmp")]


@pytest.mark.parametrize("name", ["two_pages_g4.tif", "two_pages.pdf", "two_frames.gif"])
def test_every_page_of_a_file_of_several(name):
    path = os.path.join(FORMATS, name)
    wanted = [(page, s.version, s.data) for page, source in enumerate(PAGE_SOURCES, 1)
              for s in codeone.read(source)]
    assert len(wanted) == 2
    for image in (path, pathlib.Path(path).read_bytes()):
        symbols = codeone.read(image, max_symbols=0)
        assert [(s.page, s.version, s.data) for s in symbols] == wanted, name
    # max_symbols counts per page, as codeone-read's --max does.
    assert [s.page for s in codeone.read(path, max_symbols=1)] == [1, 2]


def test_a_page_that_cannot_be_loaded_names_its_page(tmp_path):
    data = bytearray(pathlib.Path(FORMATS, "two_pages_g4.tif").read_bytes())
    for at in range(660, 676):  # inside the second page's strip counts and data
        data[at] ^= 0xFF
    damaged = tmp_path / "damaged.tif"
    damaged.write_bytes(data)
    lines = cli_json("--max", "0", str(damaged))
    assert [line.get("page") for line in lines] == [1, 2]
    assert lines[0]["symbols"] and lines[1]["status"] is None and lines[1]["error"]
    with pytest.raises(codeone.LoadError) as raised:
        codeone.read(damaged, max_symbols=0)
    assert raised.value.reason == "page 2: " + lines[1]["error"]
    assert raised.value.filename == str(damaged)


def test_a_gif_cut_in_a_frame_header_names_the_page_that_failed(tmp_path):
    data = pathlib.Path(FORMATS, "two_frames.gif").read_bytes()
    # The second frame's image descriptor (after its control block) is cut.
    second = data.index(b"\x21\xf9", data.index(b"\x2c") + 10)
    cut = tmp_path / "cut.gif"
    cut.write_bytes(data[:second + 8 + 5])
    lines = cli_json(str(cut))
    assert [line.get("page") for line in lines] == [1, 2]
    assert lines[0]["symbols"] and lines[1]["status"] is None
    assert lines[1]["error"].startswith("bad GIF")
    with pytest.raises(codeone.LoadError) as raised:
        codeone.read(cut)
    assert raised.value.reason == "page 2: " + lines[1]["error"]


def test_every_array_kind_reads_the_page(page):
    grey, expected = page
    rgb = np.stack([grey, grey, grey], axis=-1)
    rgba = np.concatenate([rgb, np.full(grey.shape + (1,), 255, np.uint8)], axis=-1)
    transparent = rgba.copy()
    transparent[..., 3] = np.where(grey > 128, 0, 255)  # light parts transparent, over white
    wide = np.zeros((1000, 1204), np.uint8)
    wide[:, :1200] = grey
    shifted = np.zeros((1000, 1203), np.uint8)
    shifted[:, 1:1201] = grey
    twice = np.repeat(np.repeat(grey, 2, axis=0), 2, axis=1)
    flipped = np.ascontiguousarray(grey[::-1])
    kinds = {
        "grey": grey,
        "rgb": rgb,
        "bgr reversed view": np.ascontiguousarray(rgb[..., ::-1])[..., ::-1],
        "rgba": rgba,
        "rgba transparent": transparent,
        "rgb of rgba": rgba[..., :3],
        "bool": grey > 128,
        "bool fortran": np.asfortranarray(grey > 128),
        "grey (h, w, 1)": grey[..., None],
        "rows of a wider array (read in place)": wide[:, :1200],
        "column slice (rows 1203 bytes apart)": shifted[:, 1:1201],
        "every other pixel": twice[::2, ::2],
        "negative row stride": flipped[::-1],
        "fortran order": np.asfortranarray(grey),
        "transposed twice": grey.T.copy().T,
        "read-only": np.frombuffer(grey.tobytes(), np.uint8).reshape(grey.shape),
    }
    for name, array in kinds.items():
        assert summary(codeone.read(array, max_symbols=0)) == expected, name


def test_strided_view_is_read_in_place_and_left_as_it_was(page):
    grey, expected = page
    wide = np.zeros((1000, 1204), np.uint8)
    wide[:, :1200] = grey
    before = wide.copy()
    view = wide[:, :1200]
    assert not view.flags.c_contiguous and view.strides == (1204, 1)
    assert summary(codeone.read(view, max_symbols=0)) == expected
    assert np.array_equal(wide, before)


def test_colour_arrays_read_as_the_file():
    expected = summary(codeone.read(COLOUR, max_symbols=0))
    assert expected
    rgb = np.asarray(Image.open(COLOUR).convert("RGB"))
    assert summary(codeone.read(rgb, max_symbols=0)) == expected
    assert summary(codeone.read(Image.open(COLOUR), max_symbols=0)) == expected


def test_pil_images_of_every_mode(page):
    grey, expected = page
    image = Image.fromarray(grey)
    for mode in ("L", "RGB", "RGBA", "1", "P", "LA", "CMYK", "I", "I;16"):
        converted = image.convert(mode) if mode != "I;16" else Image.fromarray(
            grey.astype(np.uint16) * 257)
        assert converted.mode == mode
        assert summary(codeone.read(converted, max_symbols=0)) == expected, mode


def test_pil_resolution_serves_for_units():
    image = Image.open(ONE_BIT)
    image.info["dpi"] = (254, 254)
    (mm,) = codeone.read(image, units="mm")
    (px,) = codeone.read(image)
    assert mm.units == "mm" and px.units == "px"
    # 254 dots per inch: ten pixels to the millimetre.
    assert all(abs(a - b / 10) <= 1 for a, b in zip(mm.box, px.box)) and mm.box != px.box
    assert codeone.read(image, units="mm", dpi=508)[0].box != mm.box


def test_bytes_and_paths(page):
    _, expected = page
    data = pathlib.Path(PAGE).read_bytes()
    for name, image in {"bytes": data, "bytearray": bytearray(data),
                        "memoryview": memoryview(data),
                        "strided memoryview": memoryview(bytes(b for b in data for _ in (0, 1)))[::2],
                        "str": PAGE, "Path": pathlib.Path(PAGE)}.items():
        assert summary(codeone.read(image, max_symbols=0)) == expected, name


def test_symbol_fields_and_pickling():
    (line,) = cli_json("--max", "0", PAGE)
    symbols = codeone.read(PAGE, max_symbols=0)
    assert len(symbols) == len(line["symbols"]) == 4
    for symbol, entry in zip(symbols, line["symbols"]):
        assert isinstance(symbol.box, codeone.Box) and symbol.box == tuple(entry["box"])
        assert all(isinstance(c, codeone.Point) for c in symbol.corners)
        assert symbol.corners == tuple(tuple(c) for c in entry["corners"])
        assert isinstance(symbol.data, bytes) and symbol.data.hex() == entry["dataHex"]
        assert (symbol.version, symbol.header, symbol.page) == (entry["version"],
                                                                 entry["header"], 1)
        assert pickle.loads(pickle.dumps(symbol)) == symbol
    assert 513 in [s.header for s in symbols]  # the structured-append symbol of the page
    with pytest.raises(AttributeError):
        symbols[0].version = "B"


def test_turned_symbol_reports_its_angle(page):
    grey, _ = page
    turned = codeone.read(np.ascontiguousarray(np.rot90(grey)), max_symbols=0)
    assert sorted(s.data for s in turned) == sorted(s.data for s in codeone.read(PAGE,
                                                                                 max_symbols=0))
    assert {round(s.angle) % 360 for s in turned} == {90}


def test_reads_on_threads_equal_reads_on_one(page):
    grey, expected = page
    arrays = [grey, grey > 128, np.stack([grey] * 3, -1), PAGE] * 10
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda a: summary(codeone.read(a, max_symbols=0)), arrays))
    assert results == [expected] * len(arrays)


def test_gil_is_released_during_a_read(page):
    # While one thread reads large arrays, another runs Python: it counts while the reads last.
    grey, _ = page
    big = np.tile(grey, (3, 3))
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(1)

    reads = 0
    thread = threading.Thread(target=count)
    import sys
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1.0)  # without a release the counter would wait a second per switch
    try:
        thread.start()
        while reads < 5:
            codeone.read(big, max_symbols=0, passes="none")
            reads += 1
        before = len(ticks)
        codeone.read(big, max_symbols=0)
        after = len(ticks)
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
    assert after > before


MISSING = os.path.join(SOURCE_DIR, "no such file.png")
NOT_AN_IMAGE = os.path.join(SOURCE_DIR, "README.md")


@pytest.mark.parametrize("image, kwargs, error, message", [
    (np.zeros((10, 10), np.float64), {}, TypeError, "uint8 or bool, or uint16 or int32 grey "
     "levels, got float64"),
    (np.zeros((10, 10), np.int16), {}, TypeError, "uint8 or bool, or uint16 or int32 grey "
     "levels, got int16"),
    (np.zeros((10, 10, 3), np.uint16), {}, TypeError, r"uint16 holds grey levels of shape "
     r"\(height, width\); colour must be uint8, got uint16 of shape \(10, 10, 3\)"),
    (np.zeros((10, 10, 4), np.int32), {}, TypeError, "colour must be uint8, got int32"),
    (np.full((10, 10), -1, np.int32), {}, ValueError, "int32 is read as grey levels 0 to 255 "
     "or 0 to 65535, got values from -1 to -1"),
    (np.arange(65530, 65540, dtype=np.int32).reshape(2, 5), {}, ValueError,
     "got values from 65530 to 65539"),
    (np.zeros(10, np.uint8), {}, ValueError, r"shape \(height, width\).*got shape \(10,\)"),
    (np.zeros((2, 3, 4, 5), np.uint8), {}, ValueError, "got shape"),
    (np.zeros((5, 5, 2), np.uint8), {}, ValueError, r"\(height, width, 3\) RGB"),
    (np.zeros((5, 5, 3), np.bool_), {}, ValueError, r"bool array of shape \(height, width\)"),
    (np.zeros((0, 5), np.uint8), {}, ValueError, "empty image"),
    (np.zeros((5, 0, 3), np.uint8), {}, ValueError, "empty image"),
    (np.zeros((1, 30001), np.bool_), {}, ValueError, "too large"),
    (12, {}, TypeError, "expected a NumPy array, a PIL image, bytes .* got int"),
    ([[0, 255]], {}, TypeError, "got list"),
    (None, {}, TypeError, "got NoneType"),
    (b"", {}, codeone.LoadError, "<bytes>: empty file"),
    (b"GIX89a nothing", {}, codeone.LoadError, "<bytes>: not a BMP, PNM, PNG, TIFF"),
    (b"GIF89a", {}, codeone.LoadError, "<bytes>: bad GIF"),
    (b"\x89PNG\r\n\x1a\n\0\0", {}, codeone.LoadError, "<bytes>: "),
    (MISSING, {}, FileNotFoundError, "no such file.png"),
    (SOURCE_DIR, {}, IsADirectoryError, SOURCE_DIR),
    (NOT_AN_IMAGE, {}, codeone.LoadError, "README.md: not a"),
    (PAGE, {"max_symbols": -1}, ValueError,
     "max_symbols: expected 1 to 2147483647, or 0 or None for every symbol, got -1"),
    (PAGE, {"max_symbols": "2"}, TypeError, "max_symbols: expected an int, got str"),
    (PAGE, {"region": (1, 2, 3)}, ValueError, "region: expected"),
    (PAGE, {"region": (-1, 0, 0, 0)}, ValueError, "region: expected 0 to"),
    (PAGE, {"region": 5}, TypeError, "region: expected"),
    (PAGE, {"region": (5000, 0, 0, 0)}, ValueError, "left edge is outside the image .status 44"),
    (PAGE, {"region": (0, 5000, 0, 0)}, ValueError, "top edge is outside the image .status 45"),
    (np.zeros((9, 9), np.uint8), {"units": "mm"}, ValueError, "give dpi=.*status 27"),
    (PAGE, {"units": "cm"}, ValueError, "units: expected 'px', 'in100' or 'mm'"),
    (PAGE, {"dpi": 0}, ValueError, "dpi: expected 1 to"),
    (PAGE, {"dpi": (1, 2, 3)}, ValueError, "dpi: expected X or"),
    (PAGE, {"dpi": "300"}, TypeError, "dpi: expected a number"),
    (PAGE, {"passes": "fast"}, ValueError, "passes: expected names from inverted"),
    (PAGE, {"passes": 3}, TypeError, "passes: expected 'all'"),
    (PAGE, {"passes": [1]}, TypeError, "pass names"),
    (PAGE, {"dark": "red"}, ValueError, "dark: expected a colour 'RRGGBB'"),
    (PAGE, {"light": (1, 2)}, TypeError, "light: expected 0xRRGGBB"),
    (PAGE, {"light": 0x1000000}, ValueError, "light: expected 0 to"),
    (PAGE, {"timeout": 0}, ValueError, "timeout: expected a positive number of seconds, got 0"),
    (PAGE, {"timeout": -2.5}, ValueError, "timeout: expected a positive"),
    (PAGE, {"timeout": float("nan")}, ValueError, "timeout: expected a positive"),
    (PAGE, {"timeout": float("inf")}, ValueError, "timeout: expected a positive"),
    (PAGE, {"timeout": "5"}, TypeError, "timeout: expected seconds .* got str"),
    (PAGE, {"timeout": True}, TypeError, "timeout: expected seconds"),
    (np.zeros((9, 9), np.uint8), {"timeout": 5}, ValueError, "timeout: a time limit is for "
     "image files"),
])
def test_bad_input_raises(image, kwargs, error, message):
    with pytest.raises(error, match=message):
        codeone.read(image, **kwargs)


def test_integer_grey_levels(page, tmp_path):
    """uint16 arrays are 16-bit grey levels, int32 ones 8-bit levels when they fit in 0 to 255,
    16-bit levels else; PIL's modes I;16 and I read as those arrays, and a 16-bit PNG the same
    from its file, its PIL image and its array."""
    grey, expected = page
    # Low bits that the scaling to 8 bits rounds away: each grey level g comes back as g (none
    # above 255 * 257, the largest level).
    low = np.random.default_rng(3).integers(0, 129, grey.shape) * (grey < 255)
    wide = grey.astype(np.uint16) * 257 + low.astype(np.uint16)
    kinds = {
        "uint16": wide,
        "uint16 big-endian": wide.astype(">u2"),
        "uint16 (h, w, 1)": wide[..., None],
        "uint16 strided": np.repeat(wide, 2, axis=1)[:, ::2],
        "int32 of 8-bit levels": grey.astype(np.int32),
        "int32 of 16-bit levels": wide.astype(np.int32),
        "PIL I;16": Image.fromarray(wide),
        "PIL I of 8-bit levels": Image.fromarray(grey).convert("I"),
        "PIL I of 16-bit levels": Image.fromarray(wide.astype(np.int32)),
    }
    for name, image in kinds.items():
        assert summary(codeone.read(image, max_symbols=0)) == expected, name
    png = tmp_path / "grey16.png"
    Image.fromarray(grey.astype(np.uint16) * 257).save(png)
    opened = Image.open(png)
    assert opened.mode in ("I", "I;16")
    assert summary(codeone.read(str(png), max_symbols=0)) == expected
    assert summary(codeone.read(opened, max_symbols=0)) == expected
    assert summary(codeone.read(np.asarray(opened), max_symbols=0)) == expected


def test_sixteen_bit_levels_scale_as_rounding():
    """Every 16-bit level v becomes the nearest 8-bit level, v / 257 rounded; int32 values up to
    255 stay as they are."""
    levels = np.arange(65536, dtype=np.uint16).reshape(256, 256)
    nearest = [round(v / 257) for v in range(65536)]
    assert codeone._grey_levels(levels).ravel().tolist() == nearest
    assert codeone._grey_levels(levels.astype(np.int32)).ravel().tolist() == nearest
    small = np.arange(256, dtype=np.int32).reshape(16, 16)
    assert codeone._grey_levels(small).ravel().tolist() == list(range(256))


def test_timeout_stops_a_file_between_pages(tmp_path):
    slow = slow_pages(tmp_path / "slow.tif")
    started = time.perf_counter()
    whole = codeone.read(slow, max_symbols=0)
    seconds = time.perf_counter() - started
    assert [(s.page, s.data) for s in whole] == [(1, b"YL;b")]
    assert codeone.read(slow, max_symbols=0, timeout=60 + 100 * seconds) == whole
    # A quarter of the whole read's time passes before the last page's read starts.
    limit = round(seconds / 4, 3)
    for image in (slow, pathlib.Path(slow).read_bytes()):
        with pytest.raises(codeone.LoadError) as raised:
            codeone.read(image, max_symbols=0, timeout=limit)
        found = re.fullmatch(rf"page (\d+): timed out after {limit:g} s", raised.value.reason)
        assert found and 1 <= int(found.group(1)) <= 11, raised.value.reason
    # A single image whose bytes are read and loaded before the limit is looked at.
    with pytest.raises(codeone.LoadError) as raised:
        codeone.read(ONE_BIT, timeout=1e-6)
    assert (raised.value.filename, raised.value.reason) == (ONE_BIT, "timed out after 1e-06 s")
    assert str(raised.value) == f"{ONE_BIT}: timed out after 1e-06 s"


def test_single_image_errors_name_no_page(tmp_path):
    """A single image that cannot be loaded has codeone-read's reason, without a page."""
    cut = tmp_path / "cut.png"
    cut.write_bytes(pathlib.Path(SOURCE_DIR, "samples/s013_B_text_png_m4.png").read_bytes()[:200])
    (line,) = cli_json(str(cut))
    assert line["status"] is None and line["error"] == "truncated PNG data"
    for image in (cut, cut.read_bytes()):
        with pytest.raises(codeone.LoadError) as raised:
            codeone.read(image)
        assert raised.value.reason == line["error"]


def test_load_error_names_the_file():
    with pytest.raises(codeone.LoadError) as raised:
        codeone.read(NOT_AN_IMAGE)
    assert raised.value.filename == NOT_AN_IMAGE and raised.value.reason.startswith("not a")
    with pytest.raises(FileNotFoundError) as missing:
        codeone.read(pathlib.Path(MISSING))
    assert missing.value.filename == MISSING


def test_cut_and_damaged_files_raise_or_read_never_crash():
    rng = np.random.default_rng(18)
    for path in (PAGE, ONE_BIT, os.path.join(SOURCE_DIR, "tests/data/io/corpus_edi.pbm")):
        data = pathlib.Path(path).read_bytes()
        cuts = sorted(set(rng.integers(0, len(data), 40).tolist())) + [len(data) - 1]
        for cut in cuts:
            damaged = bytearray(data[:cut])
            try:
                assert isinstance(codeone.read(bytes(damaged)), list)
            except codeone.LoadError as error:
                assert str(error).startswith("<bytes>: ")
            if len(damaged) > 64:
                for at in rng.integers(8, len(damaged), 8):
                    damaged[at] ^= 0xFF
                try:
                    codeone.read(bytes(damaged), max_symbols=0)
                except codeone.LoadError:
                    pass


def test_version_is_the_packages():
    """codeone.__version__ is what codeone-read --version prints; the library's own number
    stays apart."""
    if not CODEONE_READ:
        pytest.skip("codeone-read not built")
    printed = subprocess.run([CODEONE_READ, "--version"], capture_output=True, check=True).stdout
    assert printed.decode() == "codeone-read " + codeone.__version__ + "\n"
    assert codeone._codeone.LIBRARY_VERSION == "2.25"


SEQUENCES = os.path.join(SOURCE_DIR, "tests/data/io/sequences")
PARTS = ["Part1 of the message;", "Part2 of the message;", "Part3 of the message;"]


def test_parts_of_a_page_merge_into_one_message():
    symbols = codeone.read(os.path.join(SEQUENCES, "parts_312.pbm"), max_symbols=0)
    assert [s.sequence for s in symbols] == [(3, 3), (1, 3), (2, 3)]
    single = codeone.read(ONE_BIT)[0]
    messages = codeone.merge([single] + symbols)
    assert len(messages) == 2
    assert messages[0].count == 0 and messages[0].symbol is single and messages[0].complete
    whole = messages[1]
    assert whole.complete and whole.count == 3 and whole.missing == ()
    assert [p.sequence.index for p in whole.parts] == [1, 2, 3]
    assert whole.symbol.text == "".join(PARTS)
    assert whole.symbol.data == "".join(PARTS).encode()
    assert whole.symbol.sequence == codeone.Sequence(0, 3)


def test_an_incomplete_sequence_names_its_missing_parts_and_has_no_message():
    symbols = codeone.read(os.path.join(SEQUENCES, "parts_31.pbm"), max_symbols=0)
    [message] = codeone.merge(symbols)
    assert not message.complete
    assert message.missing == (2,)
    assert message.symbol is None
    assert [p.text for p in message.parts] == [PARTS[0], PARTS[2]]


def test_eci_parts_of_two_reads_merge_with_their_designators():
    second = codeone.read(os.path.join(SEQUENCES, "eci_2.pbm"))
    first = codeone.read(os.path.join(SEQUENCES, "eci_1.pbm"))
    assert first[0].eci == (codeone.Eci(26, 0),)
    assert first[0].text == "Grüße, "
    assert first[0].message == "Grüße, ".encode()
    assert first[0].data == b"\\000026" + "Grüße, ".encode()
    [message] = codeone.merge(second + first)
    assert message.symbol.text == "Grüße, schöne Welt"
    assert message.symbol.eci == (codeone.Eci(26, 0), codeone.Eci(26, 9))
    assert message.symbol.message == "Grüße, schöne Welt".encode()
    with pytest.raises(TypeError):
        codeone.merge(["not a symbol"])
