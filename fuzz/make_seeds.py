#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

usage: make_seeds.py IMAGE_DIR

IMAGE_DIR holds the image files named below (Code One symbols drawn by public encoders); its
parent holds symbols.jsonl, the codewords of the symbols. The input layouts are those the
harnesses read: see fuzz_support.h and the *_fuzzer.cpp files.
"""
import json
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Smallest file of each BMP kind: 1 bit (entry 0 black, entry 0 white, core header), 4, 8 bits
# (bottom-up, top-down, core header), 24 bits (bottom-up, top-down).
BMP_FILES = [
    "s001_A_text_bmp1_m4.bmp",
    "s002_A_text_bmp1w_m4.bmp",
    "s003_A_upper_bmp1core_m4.bmp",
    "s004_A_upper_bmp4_m4.bmp",
    "e02_edi_lastascii_bmp8_m4.bmp",
    "s006_A_lower_bmp8td_m4.bmp",
    "s009_A_edi_bmp8core_m4.bmp",
    "s007_A_digit_bmp24_m4.bmp",
    "s008_A_digit_bmp24td_m4.bmp",
]

# Smallest BMP, PBM, PGM and PNG file: the loaders target takes files as they stand.
LOADER_FILES = [
    "z10_A_zint_zintfile_x2.bmp",
    "s010_A_edi_pbm_m4.pbm",
    "s011_A_binary_pgm_m4.pgm",
    "z00_A_structapp_zintfile_x1.5.png",
]

# Small PNM files of the kinds no corpus file has: plain P1 to P3 (P3 of 16-bit samples), P6.
PNM_SEEDS = {
    "plain_p1.pbm": b"P1\n# plain\n3 2\n0 1 0\n1 0 1\n",
    "plain_p2.pgm": b"P2\n3 2\n255\n0 128 255\n255 128 0\n",
    "plain_p3_16bit.ppm": b"P3\n2 1\n65535\n0 0 0 65535 65535 65535\n",
    "binary_p6.ppm": b"P6\n2 1\n255\n\x00\x00\x00\xff\xff\xff",
}



def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, colour_type, depth, rows, extra=b"", interlace=0):
    """A PNG of the given rows (filter bytes included), with chunks `extra` before IDAT."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


# PNG colour types the corpus files lack (they are 1-bit palette images): RGB with pHYs, grey
# with alpha at 16 bits, interlaced RGBA, a palette with transparency.
PNG_SEEDS = {
    "rgb_phys.png": png(3, 2, 2, 8, b"\0" + bytes(range(9)) + b"\0" + bytes(range(200, 209)),
                        png_chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1))),
    "grey_alpha16.png": png(2, 2, 4, 16, (b"\0" + b"\x12\x34\xff\xff\x00\x00\x80\x00") * 2),
    # Adam7 over 2 x 2: one pixel in pass 1, one in pass 6, a row of two in pass 7.
    "rgba_interlaced.png": png(2, 2, 6, 8, b"\0" + bytes(4) + b"\0" + bytes(4) +
                               b"\0" + bytes(range(8, 16)), interlace=1),
    "palette_trns.png": png(4, 1, 3, 2, b"\0\x1a",
                            png_chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255, 9, 99, 199])) +
                            png_chunk(b"tRNS", bytes([255, 0]))),
}


def claiming_png(width, height, colour_type, idat, trailing=0):
    """A PNG whose header claims width x height, with `idat` as its image data, then zeros."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b"") + bytes(trailing))


# Headers claiming far more pixels than their image data can expand to: 69 bytes claiming
# 30000 x 29500 grey and alpha pixels followed by zeros (the data after the end chunk is no
# image data), and an image data chunk claiming a megabyte of which the file holds 16 bytes.
_CUT_ZEROS = zlib.compress(bytes(60001), 9)[:12]
PNG_CLAIM_SEEDS = {
    "claim_trailing_zeros.png": claiming_png(30000, 29500, 4, _CUT_ZEROS, 4096),
    "claim_truncated_idat.png": claiming_png(20000, 20000, 0, bytes(1000000))[:8 + 25 + 8 + 16],
}

IN_PLACE, USE_REFERENCES = 0x0001, 0x0200


def options(extended=False, units=0, region=(0, 0, 0, 0), search=1, flags=0, symbols=1,
            dark=0, light=0xFFFFFFFF):
    """30 bytes: size choice, units, region, searchMask, optionFlags, maxSymbols, colours."""
    return struct.pack("<Bb4iBHbII", 128 + 8 if extended else 0, units, *region, search, flags,
                       symbols, dark, light)


def dib_input(path, source=0, bit_order=0, xres=0, yres=0, **opts):
    """Options, image fields, then the file's header, full palette and bits."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    info = data[14:]
    header = struct.unpack_from("<I", info, 0)[0]
    if header == 40:
        bit_count = struct.unpack_from("<H", info, 14)[0]
        entry = 4
    else:
        bit_count = struct.unpack_from("<H", info, 10)[0]
        entry = 3
    entries = 1 << bit_count if bit_count <= 8 else 0
    palette = info[header:offset - 14].ljust(entries * entry, b"\0")[:entries * entry]
    image = struct.pack("<BBii", source, bit_order, xres, yres)
    return options(**opts) + image + info[:header] + palette + data[offset:]


def dib_short_palette(path, used, **opts):
    """An 8-bit file of black (0) and white (255) pixels as a DIB whose header counts `used`
    colours: entry 0 black, entry 1 white, then only the counted entries (none when `used`
    exceeds 256); white pixels take index 1."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    header = bytearray(data[14:54])
    assert struct.unpack_from("<IH", header, 0)[0] == 40 and header[14] == 8
    struct.pack_into("<I", header, 32, used)
    entries = used if used <= 256 else 0
    palette = (b"\0\0\0\0" + b"\xff\xff\xff\0" + bytes(4 * 254))[:4 * entries]
    bits = data[offset:].replace(b"\xff", b"\x01")
    return options(**opts) + struct.pack("<BBii", 0, 0, 0, 0) + bytes(header) + palette + bits


def raw_input(width, height, bpp, pixels, stride_delta=0, rows=0, planes=1, bit_order=0,
              zero_is_dark=0, xres=0, yres=0, source=0, raw_stride=None, **opts):
    """Options, the 35 bytes of image description, then the pixel bytes."""
    formats = {1: 0, 4: 1, 8: 2, 24: 3}
    if raw_stride is None:
        stride_choice, stride_value = 0, stride_delta & 0xFF
    else:
        stride_choice, stride_value = 1, raw_stride
    image = struct.pack("<iiiiBiHBBBiiB", 0, width, height, rows, stride_choice, stride_value,
                        planes, formats[bpp], bit_order, zero_is_dark, xres, yres, source)
    return options(**opts) + image + pixels


def checker(width, height, bpp, stride):
    """A chessboard of 4-pixel squares in the given format."""
    out = bytearray(stride * height)
    for y in range(height):
        for x in range(width):
            dark = ((x // 4) + (y // 4)) % 2 == 0
            if bpp == 1:
                if dark:
                    out[y * stride + x // 8] |= 0x80 >> (x % 8)
            elif bpp == 4:
                value = 0 if dark else 15
                out[y * stride + x // 2] |= value << (4 if x % 2 == 0 else 0)
            elif bpp == 8:
                out[y * stride + x] = 0 if dark else 255
            else:
                out[y * stride + 3 * x:y * stride + 3 * x + 3] = b"\0\0\0" if dark else b"\xff" * 3
    return bytes(out)


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = sys.argv[1]

    for name in BMP_FILES:
        write("dib_read", name.replace(".bmp", ""), dib_input(os.path.join(images, name)))
    first = os.path.join(images, BMP_FILES[0])
    eight = os.path.join(images, BMP_FILES[4])
    write("dib_read", "inches", dib_input(eight, xres=300, units=1, region=(1, 1, 20, 20)))
    write("dib_read", "millimetres", dib_input(eight, xres=300, yres=600, units=2,
                                               region=(1, 1, 5, 5)))
    write("dib_read", "in_place", dib_input(eight, flags=IN_PLACE, symbols=3))
    write("dib_read", "references", dib_input(eight, extended=True, flags=USE_REFERENCES,
                                              dark=0x00202020, light=0x00E0E0E0))
    write("dib_read", "block", dib_input(first, source=4, bit_order=1))
    write("dib_read", "short_block", dib_input(first, source=5))
    write("dib_read", "freed_block", dib_input(first, source=6))
    write("dib_read", "colours_used_2", dib_short_palette(eight, 2))
    write("dib_read", "colours_used_257", dib_short_palette(eight, 257))
    write("dib_read", "negative_resolution", dib_input(eight, xres=-300, units=2,
                                                       region=(1, 1, 0, 0)))

    for bpp in (1, 4, 8, 24):
        shortest = (20 * bpp + 7) // 8
        write("raw_read", f"checker{bpp}", raw_input(20, 12, bpp, checker(20, 12, bpp, shortest)))
        padded = shortest + 3
        write("raw_read", f"checker{bpp}_padded",
              raw_input(20, 12, bpp, checker(20, 12, bpp, padded), stride_delta=3))
    write("raw_read", "lsb_zero_dark",
          raw_input(20, 12, 1, checker(20, 12, 1, 3), bit_order=1, zero_is_dark=1))
    write("raw_read", "rows", raw_input(20, 0, 8, checker(20, 12, 8, 20), rows=12))
    write("raw_read", "block", raw_input(20, 12, 8, checker(20, 12, 8, 20), source=4))
    write("raw_read", "short_block", raw_input(20, 12, 8, checker(20, 12, 8, 20), source=5))
    write("raw_read", "stride_short", raw_input(20, 12, 8, checker(20, 12, 8, 20),
                                                stride_delta=-1))
    write("raw_read", "huge", raw_input(1 << 20, 1 << 20, 8, b"", raw_stride=1 << 20))
    write("raw_read", "millimetres", raw_input(20, 12, 8, checker(20, 12, 8, 20), xres=254,
                                               units=2, region=(1, 1, 0, 0), extended=True))
    write("raw_read", "negative_resolution", raw_input(20, 12, 8, checker(20, 12, 8, 20),
                                                       xres=-300, units=2))
    write("raw_read", "negative_y_resolution", raw_input(20, 12, 8, checker(20, 12, 8, 20),
                                                         xres=300, yres=-300, units=1,
                                                         region=(1, 1, 0, 0)))

    # Rendering choices: matrix, module size - 1, margin, turn, format, symbols, flags, spare.
    for index in range(8):
        write("symbol_read", f"version{index}", bytes([index, 3, 8, 0, 0, 1, 0, 0]))
    write("symbol_read", "turned_1bit", bytes([0, 3, 6, 1, 1, 1, 0, 0]))
    write("symbol_read", "upside_down_lsb", bytes([1, 2, 4, 2, 3, 1, 0, 0]))
    write("symbol_read", "left_turn_zero_dark", bytes([2, 4, 5, 3, 5, 2, 1, 0]))
    # Damage: flip a run, shift a band of rows, cut a bar, set a pixel.
    write("symbol_read", "damaged", bytes([3, 3, 8, 0, 0, 1, 0, 0,
                                           0, 128, 100, 20, 1, 64, 4, 3,
                                           2, 140, 0, 5, 3, 30, 30, 1]))
    write("symbol_read", "damaged_vertical", bytes([0, 5, 10, 0, 1, 1, 0, 0,
                                                    4, 128, 50, 10, 6, 100, 0, 7]))
    # The full 64 operations: single pixels over version B, and every kind over version E.
    rng = random.Random(9)
    pixels = [op for _ in range(64) for op in (3 | rng.choice((0, 4)), rng.randrange(256),
                                              rng.randrange(256), rng.randrange(256))]
    write("symbol_read", "many_pixels", bytes([1, 3, 8, 0, 0, 1, 0, 0] + pixels))
    mixed = [op for _ in range(64) for op in (rng.randrange(8), rng.randrange(256),
                                             rng.randrange(256), rng.randrange(4))]
    write("symbol_read", "many_mixed", bytes([4, 2, 8, 1, 2, 1, 0, 0] + mixed))


    # Codewords: the first symbol of each encoder for every version.
    chosen = set()
    with open(os.path.join(images, os.pardir, "symbols.jsonl")) as symbols:
        for line in symbols:
            symbol = json.loads(line)
            key = (symbol["versionIndex"], symbol["encoder"])
            if key in chosen:
                continue
            chosen.add(key)
            write("codewords", symbol["name"], bytes.fromhex(symbol["codewordsHex"]))

    for name in LOADER_FILES:
        write("loaders", name, open(os.path.join(images, name), "rb").read())
    for name, data in (list(PNM_SEEDS.items()) + list(PNG_SEEDS.items()) +
                       list(PNG_CLAIM_SEEDS.items())):
        write("loaders", name, data)


if __name__ == "__main__":
    main()
