#!/usr/bin/python3
"""Writes the pages of Structured Append parts that the command line's --merge tests read
(tests/data/io/sequences), drawn from zint's module rows (the `zint` CLI, a black box):
    parts_312.pbm   parts 3, 1 and 2 of a sequence of 3, left to right
    parts_31.pbm    parts 3 and 1 of it; part 2 is missing
    eci_1.pbm       part 1 of 2, ECI 26: "Grüße, "
    eci_2.pbm       part 2 of 2, ECI 26: "schöne Welt"
    mixed.pbm       no sequence: the bytes 41 01 C3 A9 FF 5C 7F C2 85 (--binary), for --utf8
    gs1.pbm         GS1: [01]09501101530003[10]AB12[21]XYZ
Each page is a binary PBM, 3 pixels a module, 4 light modules around each symbol.
    /usr/bin/python3 tests/blackbox/make_sequence_pages.py tests/data/io/sequences
"""
import os
import subprocess
import sys

SCALE, QUIET = 3, 4
TEXT = {1: 'Part1 of the message;', 2: 'Part2 of the message;', 3: 'Part3 of the message;'}


# Modules across and down of each version.
SIZES = {'A': (18, 16), 'B': (22, 22), 'C': (32, 28), 'D': (42, 40), 'E': (54, 52),
         'F': (76, 70), 'G': (98, 104), 'H': (134, 148)}


def rows(args):
    """zint's module rows (--dump: hex digits, most significant bit first, 1 dark)."""
    out = subprocess.run(['zint', '-b', 'CODEONE', '--dump'] + args, check=True,
                         capture_output=True, text=True).stdout
    lines = [line.replace(' ', '') for line in out.splitlines() if line.strip()]
    width = next(w for w, h in SIZES.values() if h == len(lines))
    bits = [bin(int(line, 16))[2:].zfill(len(line) * 4) for line in lines]
    return [[c == '1' for c in row[:width]] for row in bits]


def write_page(path, symbols):
    height = max(len(s) for s in symbols) + 2 * QUIET
    width = sum(len(s[0]) + 2 * QUIET for s in symbols)
    page = [[False] * width for _ in range(height)]
    left = 0
    for s in symbols:
        for r, row in enumerate(s):
            for c, dark in enumerate(row):
                page[QUIET + r][left + QUIET + c] = dark
        left += len(s[0]) + 2 * QUIET
    with open(path, 'wb') as f:
        f.write(b'P4\n%d %d\n' % (width * SCALE, height * SCALE))
        for row in page:
            pixels = [dark for dark in row for _ in range(SCALE)]
            pixels += [False] * (-len(pixels) % 8)
            line = bytes(sum(pixels[i + k] << (7 - k) for k in range(8))
                         for i in range(0, len(pixels), 8))
            f.write(line * SCALE)


def main():
    out = sys.argv[1]
    part = {i: rows(['--vers=2', '--structapp=%d,3' % i, '-d', TEXT[i]]) for i in TEXT}
    write_page(os.path.join(out, 'parts_312.pbm'), [part[3], part[1], part[2]])
    write_page(os.path.join(out, 'parts_31.pbm'), [part[3], part[1]])
    write_page(os.path.join(out, 'eci_1.pbm'),
               [rows(['--structapp=1,2', '--eci=26', '-d', 'Grüße, '])])
    write_page(os.path.join(out, 'eci_2.pbm'),
               [rows(['--structapp=2,2', '--eci=26', '-d', 'schöne Welt'])])
    write_page(os.path.join(out, 'mixed.pbm'),
               [rows(['--binary', '--esc', '-d', r'A\x01\xC3\xA9\xFF\\\x7F\xC2\x85'])])
    write_page(os.path.join(out, 'gs1.pbm'),
               [rows(['--gs1', '-d', '[01]09501101530003[10]AB12[21]XYZ'])])
    return 0


if __name__ == '__main__':
    sys.exit(main())
