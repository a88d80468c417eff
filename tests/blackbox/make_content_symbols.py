#!/usr/bin/python3
"""Makes Code One symbols with zint (the `zint` CLI, a black box) whose data carry more than
bytes: Structured Append parts (--structapp=I,C), ECI segments (--eci=N, --segN=N,TEXT) and GS1
element strings (--gs1), and writes each with what zint was given and what a reader must give
back, one JSON line each.

The tests make the file when they run (tests/CMakeLists.txt, fixture content_symbols_made):
    /usr/bin/python3 tests/blackbox/make_content_symbols.py --seed 32 --out FILE
The output depends only on the seed, the stride and zint's version (2.11.1 was used).

Sets:
    sequence  every pair of index I and count C of Structured Append, C from 2 to 128, once
              without ECI and once with an ECI (drawn as in `eci`) for the part's data
    eci       1 to 4 segments, each with an ECI number: a few hundred numbers drawn from 3 to
              999999 and the edges 0 (no ECI: a first segment of the default character set),
              3, 26, 899 and 999999, each segment's text drawn from characters its character set
              has (backslashes, digit runs, capitals, small letters, EDI characters and others
              among them, so that every encodation mode carries them)
    binary    random bytes given with --binary and --eci=899 or another number (not converted)
    gs1       1 to 5 element strings of GS1 Application Identifiers with data of predefined,
              fixed and variable lengths
    plain     data without any of these, some of which look like them ("\\000026..." without
              ECI, digits, a leading FNC1-like byte 29): nothing more may be read from them

Fields of a line: "set"; "args" (zint's arguments after -b CODEONE --dump); "version", "rows",
"width", "height" as make_random_symbols.py writes them; and what a reader must give back:
    sequence    [index, count], or null
    eci         [[number, position], ...] for a symbol in the ECI protocol (position: the byte
                of the message where the number's text begins), or null
    dataHex     the data: for the ECI protocol its form, each designator a backslash and six
                digits, each backslash of the text doubled
    messageHex  the message: the text's bytes in each segment's character set
    text        the message as UTF-8: the text given, when every ECI names a character set the
                reader converts, else the message as UTF-8 when it is valid UTF-8, else each
                byte as its Latin-1 character
    gs1         whether the symbol is GS1
    hri         the GS1 human-readable form "(01)...(10)...", or null
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile

SIZES = {'A': (18, 16), 'B': (22, 22), 'C': (32, 28), 'D': (42, 40), 'E': (54, 52),
         'F': (76, 70), 'G': (98, 104), 'H': (134, 148)}

# Python codecs of the ECI numbers whose character sets the reader converts (as zint converts
# its UTF-8 input into them). Other numbers: zint copies the UTF-8 bytes it is given.
CODECS = {3: 'iso8859_1', 4: 'iso8859_2', 5: 'iso8859_3', 6: 'iso8859_4', 7: 'iso8859_5',
          8: 'iso8859_6', 9: 'iso8859_7', 10: 'iso8859_8', 11: 'iso8859_9', 12: 'iso8859_10',
          13: 'iso8859_11', 15: 'iso8859_13', 16: 'iso8859_14', 17: 'iso8859_15',
          18: 'iso8859_16', 20: 'shift_jis', 21: 'cp1250', 22: 'cp1251', 23: 'cp1252',
          24: 'cp1256', 25: 'utf_16_be', 26: 'utf_8', 27: 'ascii', 28: 'big5', 29: 'gb2312',
          30: 'euc_kr', 31: 'gbk', 32: 'gb18030', 33: 'utf_16_le', 34: 'utf_32_be',
          35: 'utf_32_le', 170: 'ascii'}
# Character sets of 16- and 32-bit units: UTF-16 and UTF-32, big and little endian.
WIDE_UNITS = {25, 33, 34, 35}
# zint refuses these numbers.
REFUSED = {1, 2, 14, 19}

DIGITS = '0123456789'
UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
LOWER = 'abcdefghijklmnopqrstuvwxyz'
EDI = UPPER + DIGITS + ' *>\r'
PUNCT = ' !"#$%&\'()*+,-./:;<=>?@[]^_`{|}~'
INVARIANT = DIGITS + UPPER + LOWER + ' !"%&\'()*+,-./:;<=>?_'
# Characters beyond ASCII of the multi-byte character sets (their ASCII half is ASCII, except
# Shift JIS's 0x5C and 0x7E, the yen sign and the overline, for which zint refuses \ and ~).
WIDE = {20: '日本語テストｱｲｳ¥', 28: '中文測試資料', 29: '中文测试数据', 30: '한국어시험',
        31: '中文测试數據', 32: '中文测试數據😀', 25: 'éΩ中😀', 26: 'éΩ中😀', 33: 'éΩ中😀',
        34: 'éΩ中😀', 35: 'éΩ中😀'}


def beyond_ascii(eci):
    """Characters beyond ASCII that ECI `eci`'s character set has (and zint converts)."""
    if eci in WIDE:
        return WIDE[eci]
    codec = CODECS.get(eci)
    if codec is None:
        return 'éΩ中😀'  # copied as UTF-8
    if codec == 'ascii':
        return ''
    out = ''
    for b in range(0xA1, 0x100):
        try:
            ch = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            continue
        if ch.isprintable() and ch != '\xad':
            out += ch
    return out


def ascii_pool(eci):
    if eci == 170:
        return INVARIANT
    pool = DIGITS + UPPER + LOWER + PUNCT + '\\\r'
    if eci == 20:
        pool = pool.replace('\\', '').replace('~', '')
    return pool


def draw_text(rng, eci, length, letters=True):
    """Text of runs of digits, capitals, small letters, EDI characters, backslashes and others,
    all of which ECI `eci`'s character set holds (without letters and EDI's characters: digits,
    punctuation, backslashes and characters beyond ASCII)."""
    pool = ascii_pool(eci)
    high = beyond_ascii(eci)
    if not letters:
        pool = ''.join(c for c in pool if c in DIGITS or (c in PUNCT and c not in ' *>'))
        if eci == 170:
            pool = DIGITS + '%&()+,-./:;<=?_'
    runs = []
    kinds = ['digit', 'upper', 'lower', 'edi', 'any', 'high', 'backslash']
    if not letters:
        kinds = ['digit', 'any', 'high', 'backslash']
    while sum(len(r) for r in runs) < length:
        kind = rng.choice(kinds)
        n = rng.randint(1, 12)
        if kind == 'digit':
            chars = DIGITS
        elif kind == 'upper':
            chars = UPPER
        elif kind == 'lower':
            chars = LOWER if eci != 170 else UPPER
        elif kind == 'edi':
            chars = EDI if eci != 170 else UPPER + DIGITS
        elif kind == 'high' and high:
            chars = high
        elif kind == 'backslash' and '\\' in pool:
            chars = '\\'
            n = rng.randint(1, 3)
        else:
            chars = pool
        runs.append(''.join(rng.choice(chars) for _ in range(n)))
    return ''.join(runs)[:length] or 'A'


def decimal_gap(data):
    """Whether `data` hold a run of six or more digits, as many as 3n + 1, that other bytes
    follow: zint writes such a run in Decimal and its last digit in four bits followed by 01,
    without the end marker, and this reader, as the format's Decimal reads, takes the codewords
    after it for more digits (2 % of such runs in plain data; a gap of Decimal reading of its
    own, not of what this set tests). The sets avoid them."""
    run = 0
    for byte in data:
        if 0x30 <= byte <= 0x39:
            run += 1
            continue
        if run >= 6 and run % 3 == 1:
            return True
        run = 0
    return False


def draw_alternating(rng, eci, length):
    """Text whose neighbouring characters are of different classes (digit, capital, small
    letter, other), all of which ECI `eci`'s character set holds."""
    pool = ascii_pool(eci) + beyond_ascii(eci)
    classes = [DIGITS, UPPER, LOWER if eci != 170 else UPPER,
               ''.join(c for c in pool if c not in DIGITS + UPPER + LOWER + '\r')]
    text, last = '', -1
    for _ in range(length):
        k = rng.choice([i for i in range(4) if i != last and classes[i]])
        text += rng.choice(classes[k])
        last = k
    return text


def encode(eci, text):
    codec = CODECS.get(eci)
    if eci == 0:
        return text.encode('latin-1')
    return text.encode(codec) if codec else text.encode('utf-8')


def fallback_text(message):
    try:
        return message.decode('utf-8')
    except UnicodeDecodeError:
        return message.decode('latin-1')


def expect_segments(segments):
    """What a reader gives for zint's segments [(eci, text)]: a symbol in the ECI protocol when
    any number is not 0 (a first segment of 0 is then of the default set, ISO 8859-1)."""
    if all(eci == 0 for eci, _ in segments):
        raw = ''.join(t for _, t in segments).encode('latin-1')
        return {'eci': None, 'dataHex': raw.hex(), 'messageHex': raw.hex(),
                'text': fallback_text(raw)}
    data, message, marks = b'', b'', []
    for eci, text in segments:
        part = encode(eci, text)
        if eci != 0:
            marks.append([eci, len(message)])
            data += b'\\%06d' % eci
        data += part.replace(b'\\', b'\\\\')
        message += part
    convertible = all(eci in CODECS for eci, _ in segments if eci != 0)
    text = ''.join(t for _, t in segments) if convertible else fallback_text(message)
    return {'eci': marks, 'dataHex': data.hex(), 'messageHex': message.hex(), 'text': text}


def zint_rows(args, binary=None):
    """The module rows zint draws for `args`, or None and the reason it refused."""
    path = None
    cmd = ['zint', '-b', 'CODEONE', '--dump'] + args
    if binary is not None:
        with tempfile.NamedTemporaryFile(suffix='.bin', delete=False) as f:
            f.write(binary)
            path = f.name
        cmd += ['--binary', '-i', path]
    try:
        p = subprocess.run(cmd, capture_output=True)
    finally:
        if path:
            os.unlink(path)
    out = p.stdout.decode('ascii', 'replace')
    if p.returncode != 0 or out.startswith('Error') or not out.strip():
        return None, (out + p.stderr.decode('utf-8', 'replace')).strip()
    lines = [line.replace(' ', '') for line in out.splitlines() if line.strip()]
    version = next((v for v, (w, h) in SIZES.items() if h == len(lines)), None)
    if version is None:
        raise RuntimeError('zint made %d rows for %r' % (len(lines), args))
    return (version, lines), ''


def eci_number(rng):
    while True:
        n = rng.choice([rng.randint(3, 40), rng.randint(3, 999999), rng.choice(list(CODECS))])
        if n not in REFUSED:
            return n


def sequence_job(rng, index, count, with_eci):
    """A part of a Structured Append sequence, its data of an ECI or not."""
    sa = ['--structapp=%d,%d' % (index, count)]
    eci = eci_number(rng) if with_eci else 3
    length = rng.randint(1, 12)
    # zint loses or repeats data of parts with the header of three codewords (counts from 16)
    # that it writes in C40 or Decimal (--structapp=48,108 --eci=40 -d 2434710 has the same
    # codewords in versions A, B and C, which end after 243): their data change class from
    # character to character, which zint writes in ASCII.
    text = draw_alternating(rng, eci, length) if count >= 16 else draw_text(rng, eci, length)
    if with_eci:
        expected = expect_segments([(eci, text)])
        args = sa + ['--eci=%d' % eci, '-d', text]
    else:
        # ISO 8859-1 text (zint takes an ECI of its own for other characters) that does not
        # begin with a designator.
        text = text.replace('\r', ' ')
        if text.startswith('\\'):
            text = 'A' + text
        expected = expect_segments([(0, text)])
        args = sa + ['-d', text]
    expected['sequence'] = [index, count]
    return 'sequence', args, None, expected


def eci_job(rng, first):
    """1 to 4 segments, the first of ECI `first`."""
    # zint ends a segment as it ends the data, in the mode it is in, and writes the next
    # segment's designator in ASCII: C40, Text or EDI ending exactly at a pair's end are not
    # unlatched, Decimal digits get no end marker, and a Byte run gets the length 0 (the rest
    # of the symbol) when the bytes of the later segments would fill it. So every segment but
    # the last is drawn without letters and ends in eight digits and a punctuation character,
    # which zint writes in ASCII, and is of no character set of 16- or 32-bit units, whose
    # digits are no ASCII bytes. A first segment of the default character set (ECI 0) holds no
    # backslash: zint does not double them there.
    count = rng.choice([1, 1, 2, 3, 4])
    segments = []
    for k in range(count):
        last = k + 1 == count
        eci = first if k == 0 else eci_number(rng)
        while not last and eci in WIDE_UNITS:
            eci = eci_number(rng)
        text = draw_text(rng, eci if eci else 3, rng.randint(1, 30 if last else 12),
                         letters=last)
        if eci == 0:
            text = text.replace('\\', '/')
        if not last:
            text += ''.join(rng.choice(DIGITS) for _ in range(8)) + rng.choice('!%&()+,-./')
        segments.append((eci, text))
    args = ['--eci=%d' % segments[0][0], '-d', segments[0][1]]
    for k, (eci, text) in enumerate(segments[1:], 1):
        args.append('--seg%d=%d,%s' % (k, eci, text))
    expected = expect_segments(segments)
    expected['sequence'] = None
    return 'eci', args, None, expected


def binary_job(rng, i):
    """Bytes as they are (--binary), under a number zint does not convert for (899) or does."""
    eci = rng.choice([899, 899, 3, 26, rng.randint(36, 999999)])
    data = bytes(rng.randint(0, 255) for _ in range(rng.randint(1, 40)))
    if i % 4 == 0:
        data = b'\\' + data + b'\\\\'
    codec = CODECS.get(eci)
    text = data.decode(codec) if codec and decodes(data, codec) else fallback_text(data)
    expected = {'sequence': None, 'eci': [[eci, 0]],
                'dataHex': (b'\\%06d' % eci + data.replace(b'\\', b'\\\\')).hex(),
                'messageHex': data.hex(), 'text': text}
    return 'binary', ['--eci=%d' % eci], data, expected


def gs1_job(rng, elements=None):
    """1 to 5 element strings."""
    if elements is None:
        elements = [draw_element(rng) for _ in range(rng.randint(1, 5))]
    args = ['--gs1', '-d', ''.join('[%s]%s' % e for e in elements)]
    data = ''
    for k, (ai, value) in enumerate(elements):
        data += ai + value
        if k + 1 < len(elements) and not predefined(ai):
            data += '\x1d'
    raw = data.encode('ascii')
    return 'gs1', args, None, {'sequence': None, 'eci': None, 'dataHex': raw.hex(),
                               'messageHex': raw.hex(), 'text': data, 'gs1': True,
                               'hri': ''.join('(%s)%s' % e for e in elements)}


def plain_job(rng, text=None):
    """Data of none of these features; some of it looks like them."""
    if text is None:
        text = draw_text(rng, 3, rng.randint(1, 40))
    expected = expect_segments([(0, text)])
    expected['sequence'] = None
    return 'plain', ['-d', text], None, expected


def drawn(rng, make, *arguments):
    """A job of `make`, drawn again while its data hold a Decimal run zint ends so that this
    reader reads past it (decimal_gap)."""
    while True:
        job = make(rng, *arguments)
        if not decimal_gap(bytes.fromhex(job[3]['dataHex'])):
            return job


def make_jobs(rng, stride):
    jobs = []  # (set, args, binary, expected)
    for count in range(2, 129):
        for index in range(1, count + 1):
            for with_eci in (False, True):
                jobs.append(drawn(rng, sequence_job, index, count, with_eci))
    for first in [0, 3, 26, 899, 999999] + [eci_number(rng) for _ in range(300)]:
        jobs.append(drawn(rng, eci_job, first))
    for i in range(40):
        jobs.append(drawn(rng, binary_job, i))
    jobs.append(gs1_job(rng, [('01', '09501101530003'), ('10', 'AB12'), ('21', 'XYZ')]))
    for _ in range(400):
        jobs.append(drawn(rng, gs1_job))
    for text in ['\\000026Gruesse', '\\\\000026', '\\123456', '\x1d10ABC', '0109501101530003',
                 'A\\B', '\\', '123456789012345678', 'ABCDEFGHIJKLMNOP', '\\999999' * 3]:
        jobs.append(plain_job(rng, text))
    for _ in range(60):
        jobs.append(drawn(rng, plain_job))
    for job in jobs:
        job[3].setdefault('gs1', False)
        job[3].setdefault('hri', None)
    return jobs[::stride]


def decodes(data, codec):
    try:
        data.decode(codec)
        return True
    except UnicodeDecodeError:
        return False


CSET82 = DIGITS + UPPER + LOWER + '!"%&\'()*+,-./:;<=>?_'
PREDEFINED = {'00', '01', '02', '03', '04', '11', '12', '13', '14', '15', '16', '17', '18',
              '19', '20', '31', '32', '33', '34', '35', '36', '41'}


def predefined(ai):
    return ai[:2] in PREDEFINED


def check_digit(digits):
    total = sum(int(d) * (3 if i % 2 == 0 else 1) for i, d in enumerate(reversed(digits)))
    return str((10 - total % 10) % 10)


def draw_element(rng):
    def num(n):
        return ''.join(rng.choice(DIGITS) for _ in range(n))

    def var(n, chars=CSET82):
        return ''.join(rng.choice(chars) for _ in range(rng.randint(1, n)))

    def date():
        return '%02d%02d%02d' % (rng.randint(0, 99), rng.randint(1, 12), rng.randint(1, 28))

    kind = rng.randint(0, 19)
    if kind == 0:
        d = num(17)
        return '00', d + check_digit(d)
    if kind in (1, 2):
        d = num(13)
        return rng.choice(['01', '02']), d + check_digit(d)
    if kind == 3:
        return rng.choice(['10', '21', '22']), var(20, rng.choice([CSET82, UPPER, DIGITS]))
    if kind == 4:
        return rng.choice(['11', '13', '15', '17']), date()
    if kind == 5:
        return '20', num(2)
    if kind == 6:
        return rng.choice(['30', '37']), var(8, DIGITS)
    if kind == 7:
        return rng.choice(['240', '241', '250', '251', '400', '401', '403']), var(30)
    if kind == 8:
        d = num(12)
        return rng.choice(['410', '411', '412', '413', '414', '415']), d + check_digit(d)
    if kind == 9:
        return '420', var(20)
    if kind == 10:
        return rng.choice(['422', '424', '426']), rng.choice(['276', '250', '840', '826'])
    if kind == 11:
        return '%d%d' % (rng.choice([310, 320, 330, 340, 350, 360]), rng.randint(0, 5)), num(6)
    if kind == 12:
        return '392%d' % rng.randint(0, 3), var(15, DIGITS)
    if kind == 13:
        return '393%d' % rng.randint(0, 3), '978' + var(12, DIGITS)
    if kind == 14:
        return rng.choice(['7002', '8002', '8004', '8020']), var(20)
    if kind == 15:
        return '8005', num(6)
    if kind == 16:
        return '90', var(30, rng.choice([CSET82, UPPER]))
    if kind == 17:
        return '9%d' % rng.randint(1, 9), var(40, rng.choice([CSET82, UPPER, LOWER, DIGITS]))
    if kind == 18:
        return '242', var(6, DIGITS)
    return '10', var(20, UPPER)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--seed', type=int, default=32)
    ap.add_argument('--stride', type=int, default=1, help='keep every Nth symbol')
    ap.add_argument('--out', required=True)
    args = ap.parse_args()
    jobs = make_jobs(random.Random(args.seed), args.stride)
    workers = max(1, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        made = list(pool.map(lambda job: zint_rows(job[1], job[2]), jobs))
    written = 0
    with open(args.out, 'w') as f:
        for (set_name, zargs, binary, expected), (result, error) in zip(jobs, made):
            if result is None:
                raise RuntimeError('zint refused %r: %s' % (zargs, error))
            version, rows = result
            width, height = SIZES[version]
            line = {'set': set_name, 'args': zargs + (['--binary'] if binary is not None else []),
                    'version': version, 'rows': rows, 'width': width, 'height': height}
            line.update(expected)
            f.write(json.dumps(line) + '\n')
            written += 1
    print('%d symbols written to %s' % (written, args.out), file=sys.stderr)
    return 0


if __name__ == '__main__':
    sys.exit(main())
