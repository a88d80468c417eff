#!/usr/bin/python3
"""Makes random Code One symbols with two public encoders used as black boxes, zint (the
`zint` CLI) and Barcode Writer in Pure PostScript (`barcode.ps` of libpostscriptbarcode, run by
ghostscript), and writes each symbol's data and module matrix as one JSON line.

The committed file tests/data/random_symbols.jsonl is made, from the repository root, by
    /usr/bin/python3 tests/blackbox/make_random_symbols.py --seed 13 --random 670 \
        --digit-table --fixed-cases --out tests/data/random_symbols.jsonl
and a larger set for one-off measurements (not committed) by
    /usr/bin/python3 tests/blackbox/make_random_symbols.py --seed 4242 --random 3000 \
        --out /tmp/random_big.jsonl
and the endings set that the tests make when they run (tests/CMakeLists.txt) by
    /usr/bin/python3 tests/blackbox/make_random_symbols.py --seed 29 --endings \
        --out build/tests/random_endings.jsonl
The output depends only on the seed, the counts and the encoders' versions (zint 2.11.1,
libpostscriptbarcode 20200401 and ghostscript 10.0.0 were used for the committed file).

How the matrices are taken:
    zint   zint -b CODEONE --binary --dump -i DATAFILE [--vers=1..8 for A..H]
           (--dump prints a row a line in hex, most significant bit first)
    bwipp  gs -q -dNODISPLAY -dNOSAFER -dBATCH -dNOPAUSE barcode.ps JOBS.ps, where each job
           calls codeone with the data as a hex string and the options `dontdraw` and
           `version=V`, and prints pixx, pixy and pixs of the dictionary it returns
Random data that an encoder refuses in the version drawn is cut to a shorter prefix until it
fits, so that many symbols are full.

Fields of a line:
    encoder   "bwipp" or "zint"
    version   "A" to "H": the version of the symbol made (forced, or picked by the encoder
              where `set` says so), checked against the matrix dimensions
    dataHex   the data bytes given to the encoder, as hex
    header    0: no structured-append header is asked for
    kind      the kind of data drawn, which steers the encoder's modes: "text" (printable
              ASCII), "digit" (Decimal), "upper" (C40), "lower" (Text), "edi", "binary" (random
              bytes 0 to 255), "high" (bytes 128 to 255 among text), "mixed" (runs of the others)
    rows      the module rows, top first; each a hex string, most significant bit first,
              1 = dark, padded with 0 bits to whole hex digits
    width     modules per row; height: number of rows
    set       "random" (version forced), "auto" (random data, version picked by the encoder),
              "digits" (the digit table: every length 1 to 60 once per encoder, versions A to
              F, half of them the smallest that fits) or "case" (fixed data and version; the
              zint case has the version zint picked), "ending-auto" or "ending-forced"
              (the endings set: the version picked by the encoder, or forced), or
              "decimal-KIND" (the decimal-runs set of the endings file: digit runs followed by
              data of KIND, "none" for runs that end the data, "full-..." for symbols that the
              data fill, see make_decimal_runs)

--check-corpus DIR re-encodes the corpus symbols without a header (DIR/symbols.jsonl) with
their encoder and version and compares each matrix with DIR/matrices/NAME.pbm.
"""
import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile

BARCODE_PS = '/usr/share/libpostscriptbarcode/barcode.ps'
VERSIONS = 'ABCDEFGH'
# Width and height in modules of each version.
SIZES = {'A': (18, 16), 'B': (22, 22), 'C': (32, 28), 'D': (42, 40), 'E': (54, 52),
         'F': (76, 70), 'G': (98, 104), 'H': (134, 148)}
# Data codewords of each version, for sizing the random data.
DATA_CODEWORDS = {'A': 10, 'B': 19, 'C': 44, 'D': 91, 'E': 182, 'F': 370, 'G': 732, 'H': 1480}
# Rough characters per data codeword of each kind; the encoder decides what fits.
PER_CODEWORD = {'text': 1.0, 'digit': 2.4, 'upper': 1.5, 'lower': 1.5, 'edi': 1.5,
                'binary': 0.95, 'high': 0.7, 'mixed': 1.0}
KIND_WEIGHTS = [('digit', 25), ('text', 15), ('upper', 12), ('lower', 12), ('edi', 8),
                ('binary', 10), ('high', 8), ('mixed', 10)]
# Version weights of the random symbols A to F; G and H, being large, each take a fixed
# small share.
VERSION_WEIGHTS = [('A', 16), ('B', 16), ('C', 17), ('D', 17), ('E', 16), ('F', 14)]
LARGE_SHARE = 0.022
AUTO_SHARE = 0.15

FIXED_CASES = [
    # Digit strings and a C40 string that once read wrong, and clean symbols once missed.
    ('bwipp', 'C', 'digit', b'3407129036455275477070'),
    ('bwipp', 'E', 'digit',
     b'8358345165055861830594530747568649814042694232466361758791243458878307'),
    ('bwipp', 'C', 'digit', b'1051234137226919448452047541211534'),
    ('bwipp', 'C', 'upper', b'XANGKPBZLSHFPOSQQYGO'),
    ('zint', None, 'digit', b'371505594318192008185242'),
    ('bwipp', 'A', 'digit', bytes.fromhex('373632353639')),
    ('bwipp', 'A', 'digit', bytes.fromhex('35313831')),
    ('bwipp', 'A', 'upper', bytes.fromhex('5149')),
    ('bwipp', 'A', 'lower', bytes.fromhex('7879716c68616d77')),
    ('bwipp', 'B', 'digit', bytes.fromhex('33323537303135303338363033')),
    ('bwipp', 'B', 'lower', bytes.fromhex('696a7562656264726177747365686c')),
    ('bwipp', 'D', 'upper', bytes.fromhex('4b5048595a544b514b5553445945434d4f464d464544')),
    ('bwipp', 'D', 'binary',
     bytes.fromhex('14634e07d75d0b53f7e3b190d092123919b7e02855ac9c5386d1')),
]

PRINTABLE = bytes(range(32, 127))
DIGITS = b'0123456789'
UPPER = b'ABCDEFGHIJKLMNOPQRSTUVWXYZ'
LOWER = b'abcdefghijklmnopqrstuvwxyz'


def pick(rng, weighted):
    total = sum(w for _, w in weighted)
    x = rng.uniform(0, total)
    for item, w in weighted:
        x -= w
        if x < 0:
            return item
    return weighted[-1][0]


def draw_run(rng, kind, n, encoder=None):
    """n bytes of one kind of data. For bwipp, a mixed run never puts digits right after a run
    that it would write in C40, Text or EDI: this bwipp (20200401) then drops that run from
    the symbol (it latches and unlatches at once), so the symbol does not hold its data."""
    if kind == 'text':
        return bytes(rng.choice(PRINTABLE) for _ in range(n))
    if kind == 'digit':
        return bytes(rng.choice(DIGITS) for _ in range(n))
    if kind == 'upper':
        # Letters, now and then a space or a digit (still in the C40 basic set).
        return bytes(rng.choice(UPPER) if rng.random() < 0.9 else rng.choice(b' 0123456789')
                     for _ in range(n))
    if kind == 'lower':
        return bytes(rng.choice(LOWER) if rng.random() < 0.92 else 32 for _ in range(n))
    if kind == 'edi':
        # Segments of upper-case letters and digits split by '*', '>' and ending in CR.
        out = bytearray()
        while len(out) < n:
            r = rng.random()
            if r < 0.1:
                out.append(13)
            elif r < 0.2:
                out.append(ord('*'))
            elif r < 0.25:
                out.append(ord('>'))
            elif r < 0.28:
                out.append(32)
            elif r < 0.65:
                out.append(rng.choice(UPPER))
            else:
                out.append(rng.choice(DIGITS))
        return bytes(out[:n])
    if kind == 'binary':
        return bytes(rng.randrange(256) for _ in range(n))
    if kind == 'high':
        return bytes(rng.randrange(128, 256) if rng.random() < 0.35 else rng.choice(PRINTABLE)
                     for _ in range(n))
    if kind == 'mixed':
        out = bytearray()
        last = None
        while len(out) < n:
            subs = ['text', 'digit', 'upper', 'lower', 'edi', 'binary', 'high']
            if encoder == 'bwipp' and last in ('text', 'upper', 'lower', 'edi'):
                subs.remove('digit')
            sub = rng.choice(subs)
            out += draw_run(rng, sub, min(n - len(out), rng.randint(1, max(1, n // 2 + 2))))
            last = sub
        return bytes(out)
    raise ValueError(kind)


def draw_length(rng, kind, version):
    cap = DATA_CODEWORDS[version] * PER_CODEWORD[kind]
    # Short data often, full symbols too; a little past the estimate to reach the edge.
    n = int(round(cap * 1.08 * rng.random() ** 0.8))
    return max(1, n)


def bits_to_hex(bits):
    """A row of 0/1 values as hex digits, most significant bit first, padded with 0 bits."""
    bits = list(bits) + [0] * (-len(bits) % 4)
    return ''.join('%x' % (bits[i] * 8 + bits[i + 1] * 4 + bits[i + 2] * 2 + bits[i + 3])
                   for i in range(0, len(bits), 4))


def version_of(width, height):
    for v, size in SIZES.items():
        if size == (width, height):
            return v
    return None


def encode_zint(data, version):
    """The module rows (lists of 0/1) zint makes for `data`, or None if it refuses."""
    with tempfile.NamedTemporaryFile(suffix='.bin', delete=False) as f:
        f.write(data)
        path = f.name
    try:
        cmd = ['zint', '-b', 'CODEONE', '--binary', '--dump', '-i', path]
        if version is not None:
            cmd.append('--vers=%d' % (VERSIONS.index(version) + 1))
        p = subprocess.run(cmd, capture_output=True)
    finally:
        os.unlink(path)
    out = p.stdout.decode('ascii', 'replace')
    if p.returncode != 0 or out.startswith('Error') or not out.strip():
        return None, (out + p.stderr.decode('ascii', 'replace')).strip()
    lines = [line.replace(' ', '') for line in out.splitlines() if line.strip()]
    if any(set(line) - set('0123456789ABCDEFabcdef') for line in lines):
        raise RuntimeError('zint dump not understood: %r' % out[:200])
    height = len(lines)
    # --dump gives each row as hex digits padded to whole digits; the width is that of the
    # version whose height this is, and the padding must be clear.
    v = next((v for v, (w, h) in SIZES.items() if h == height), None)
    if v is None:
        raise RuntimeError('zint made %d rows' % height)
    width = SIZES[v][0]
    rows = []
    for line in lines:
        if len(line) != (width + 3) // 4:
            raise RuntimeError('zint row of %d digits for width %d' % (len(line), width))
        bits = [int(c, 16) >> (3 - k) & 1 for c in line for k in range(4)]
        if any(bits[width:]):
            raise RuntimeError('zint row padding not clear')
        rows.append(bits[:width])
    return rows, ''


BWIPP_PROC = b'''
/job { % id data options -> prints one line: OK id width height bits, or ERR id name info
  userdict /dictdepth countdictstack put
  3 dict begin /opts exch def /dat exch def /id exch def
  mark { dat opts /codeone /uk.co.terryburton.bwipp findresource exec } stopped {
    % Leave no dictionary of a failed run on the dictionary stack.
    countdictstack userdict /dictdepth get 1 add sub { end } repeat
    cleartomark (ERR ) print id =only ( ) print $error /errorname get =only
    ( ) print $error /errorinfo get ==only (\\n) print
  } {
    /res exch def cleartomark
    (OK ) print id =only ( ) print res /pixx get =only ( ) print res /pixy get =only ( ) print
    res /pixs get { =only } forall (\\n) print
  } ifelse
  end
} def
'''


def encode_bwipp_batch(jobs):
    """jobs: list of (data, version or None). Returns, for each, (rows, error)."""
    prog = bytearray(BWIPP_PROC)
    for i, (data, version) in enumerate(jobs):
        opts = 'dontdraw' + ('' if version is None else ' version=' + version)
        prog += b'%d <%s> (%s) job\n' % (i, data.hex().encode(), opts.encode())
    with tempfile.NamedTemporaryFile(suffix='.ps', delete=False) as f:
        f.write(bytes(prog))
        path = f.name
    try:
        p = subprocess.run(['gs', '-q', '-dNODISPLAY', '-dNOSAFER', '-dBATCH', '-dNOPAUSE',
                            BARCODE_PS, path], capture_output=True)
    finally:
        os.unlink(path)
    results = [None] * len(jobs)
    for line in p.stdout.decode('ascii', 'replace').splitlines():
        parts = line.split(' ')
        if parts[0] == 'ERR':
            results[int(parts[1])] = (None, ' '.join(parts[2:]))
        elif parts[0] == 'OK':
            i, width, height, bits = int(parts[1]), int(parts[2]), int(parts[3]), parts[4]
            if len(bits) != width * height or set(bits) - set('01'):
                raise RuntimeError('bwipp matrix of %d bits for %dx%d' % (len(bits), width, height))
            rows = [[int(b) for b in bits[r * width:(r + 1) * width]] for r in range(height)]
            results[i] = (rows, '')
    missing = [i for i, r in enumerate(results) if r is None]
    if missing:
        raise RuntimeError('ghostscript gave no result for job %d: %s' %
                           (missing[0], p.stderr.decode('ascii', 'replace')[:500]))
    return results


def encode_all(jobs):
    """jobs: list of (encoder, data, version or None). Returns (rows, error) for each. The
    encoders run as separate processes, as many at a time as there are processors."""
    results = [None] * len(jobs)
    bw = [i for i, j in enumerate(jobs) if j[0] == 'bwipp']
    zi = [i for i, j in enumerate(jobs) if j[0] == 'zint']
    chunks = [bw[start:start + 100] for start in range(0, len(bw), 100)]
    workers = max(1, len(os.sched_getaffinity(0)))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        batches = pool.map(lambda chunk: encode_bwipp_batch([(jobs[i][1], jobs[i][2])
                                                             for i in chunk]), chunks)
        for chunk, batch in zip(chunks, batches):
            for i, r in zip(chunk, batch):
                results[i] = r
        for i, r in zip(zi, pool.map(lambda i: encode_zint(jobs[i][1], jobs[i][2]), zi)):
            results[i] = r
    return results


def record(encoder, version_asked, data, kind, rows, set_name):
    height, width = len(rows), len(rows[0])
    version = version_of(width, height)
    if version is None:
        raise RuntimeError('%s made a %dx%d matrix' % (encoder, width, height))
    if version_asked is not None and version != version_asked:
        raise RuntimeError('%s made version %s for %s' % (encoder, version, version_asked))
    return {'encoder': encoder, 'version': version, 'dataHex': data.hex(), 'header': 0,
            'kind': kind, 'rows': [bits_to_hex(r) for r in rows], 'width': width,
            'height': height, 'set': set_name}


def make_random(rng, count, log):
    """`count` random symbols, alternately by each encoder. Data an encoder refuses is cut to
    a shorter prefix until it fits."""
    pending = []
    large = max(1, round(count * LARGE_SHARE)) if count >= 10 else 0
    places = rng.sample(range(count), 2 * large)
    versions = {i: 'G' for i in places[:large]}
    versions.update({i: 'H' for i in places[large:]})
    for i in range(count):
        encoder = ('bwipp', 'zint')[i % 2]
        version = versions.get(i) or pick(rng, VERSION_WEIGHTS)
        kind = pick(rng, KIND_WEIGHTS)
        # At most 2048 data bytes keep the drawn fixture small (the endings set holds longer).
        data = draw_run(rng, kind, min(2048, draw_length(rng, kind, version)), encoder)
        auto = rng.random() < AUTO_SHARE
        pending.append([encoder, None if auto else version, data, kind,
                        'auto' if auto else 'random', 0])
    out = [None] * count
    todo = list(range(count))
    while todo:
        results = encode_all([(pending[i][0], pending[i][2], pending[i][1]) for i in todo])
        again = []
        for i, (rows, error) in zip(todo, results):
            encoder, version, data, kind, set_name, cuts = pending[i]
            if rows is not None:
                out[i] = record(encoder, version, data, kind, rows, set_name)
                continue
            if len(data) <= 1:
                log('%s refused %s %s %s: %s' % (encoder, version, kind, data.hex(), error))
                continue
            pending[i][2] = data[:min(len(data) - 1, int(len(data) * 0.9))]
            pending[i][5] += 1
            again.append(i)
        todo = again
    refused_sizes = sum(1 for p in pending if p[5] > 0)
    log('random: %d of %d drawn data were cut to fit (%d cuts)' %
        (refused_sizes, count, sum(p[5] for p in pending)))
    return [r for r in out if r is not None]


def smallest_versions(encoder, datas, log):
    """The index of the smallest version each data fits, as the encoder picks it; where the
    encoder refuses to pick one (bwipp does for some digit lengths), the smallest version it
    makes when asked for each in turn."""
    out = []
    for d, (rows, error) in zip(datas, encode_all([(encoder, d, None) for d in datas])):
        if rows is not None:
            out.append(VERSIONS.index(version_of(len(rows[0]), len(rows))))
            continue
        forced = encode_all([(encoder, d, v) for v in VERSIONS])
        fits = [i for i, (r, _) in enumerate(forced) if r is not None]
        if not fits:
            raise RuntimeError('%s refused %s in every version: %s' % (encoder, d.hex(), error))
        log('%s picked no version for %d bytes (%s) but makes version %s' %
            (encoder, len(d), error, VERSIONS[fits[0]]))
        out.append(fits[0])
    return out


def make_digit_table(rng, log):
    """Each digit length 1 to 60 once per encoder, in a version of A to F that fits: half of
    them the smallest (the one the encoder picks itself), so that many fill their symbol."""
    out = []
    for encoder in ('bwipp', 'zint'):
        digits = [draw_run(rng, 'digit', n) for n in range(1, 61)]
        chosen = []
        for d, least in zip(digits, smallest_versions(encoder, digits, log)):
            if rng.random() < 0.5 or least >= 5:
                chosen.append(VERSIONS[least])
            else:
                chosen.append(VERSIONS[rng.randint(least, 5)])
        results = encode_all([(encoder, d, v) for d, v in zip(digits, chosen)])
        for d, v, (rows, error) in zip(digits, chosen, results):
            if rows is None:
                raise RuntimeError('%s refused %d digits in %s: %s' % (encoder, len(d), v, error))
            out.append(record(encoder, v, d, 'digit', rows, 'digits'))
    return out


def make_cases(log):
    results = encode_all([(e, d, v) for e, v, _, d in FIXED_CASES])
    out = []
    for (encoder, version, kind, data), (rows, error) in zip(FIXED_CASES, results):
        if rows is None:
            log('%s refused case %s %s: %s' % (encoder, version, data.hex(), error))
            continue
        out.append(record(encoder, version, data, kind, rows, 'case'))
    return out


# The endings set: data of every length ending in what puts codeword 129 (the pad) or the
# unlatch where the data end, in every mode: the C40 and EDI triple GOS and the Text gos (a pair
# 129 129), a single last character, EDI's own characters, bytes 0x81, and digits whose last
# group ends in the bits of 129.
ENDINGS = [('upper', b'GOS'), ('upper', b'S'), ('lower', b'gos'), ('edi', b'GOS'),
           ('edi', b'\r*>'), ('binary', b'\x81'), ('binary', b'\x81\x81'), ('digit', b'384'),
           ('digit', b'896')]
# Characters per data codeword of each kind, to size the lengths near each version's capacity.
ENDING_RATE = {'upper': 1.5, 'lower': 1.5, 'edi': 1.5, 'binary': 1.0, 'digit': 2.4}


def ending_jobs(kind):
    """(version or None, length) pairs for one kind. With the version the encoder picks: every
    length up to version E's capacity; in F, G and H every length of the last 40, 24 and 24
    before the capacity and every 3rd, 17th and 17th below. Forced into the next two larger
    versions: the last 12 lengths that fill each version (one encoder writes these as if the
    symbol ended there)."""
    def capacity(v):
        return int(DATA_CODEWORDS[v] * ENDING_RATE[kind]) + 3
    jobs = [(None, n) for n in range(1, capacity('E') + 1)]
    for v, last, step in (('F', 40, 3), ('G', 24, 17), ('H', 24, 17)):
        low = capacity(VERSIONS[VERSIONS.index(v) - 1])
        jobs += [(None, n) for n in range(low + 1, capacity(v) + 1)
                 if n > capacity(v) - last or n % step == 0]
    for i, smaller in enumerate(VERSIONS):
        top = capacity(smaller)
        for v in VERSIONS[i + 1:i + 3]:
            jobs += [(v, n) for n in range(max(1, top - 11), top + 1)]
    return jobs


def make_endings(rng, stride, log):
    """Symbols of both encoders for every kind and ending of ENDINGS (every `stride`th job).
    Data an encoder cannot fit are left out."""
    jobs = []
    for encoder in ('bwipp', 'zint'):
        for kind, ending in ENDINGS:
            for version, n in ending_jobs(kind):
                body = draw_run(rng, kind, max(0, n - len(ending)), encoder)
                jobs.append((encoder, (body + ending)[-n:], version, kind))
    jobs = jobs[::stride]
    out = []
    results = encode_all([(e, d, v) for e, d, v, _ in jobs])
    for (encoder, data, version, kind), (rows, error) in zip(jobs, results):
        if rows is not None:
            out.append(record(encoder, version, data, kind, rows,
                              'ending-auto' if version is None else 'ending-forced'))
    log('endings: %d of %d data fit their symbols' % (len(out), len(jobs)))
    return out


# The decimal-runs set: digit runs of every length 1 to 40 put so that they end at every codeword
# around where versions A to D end their data codewords, followed by other data (text, bytes,
# bytes above 127, letters then digits, a single character) or by nothing, and in symbols that
# the data fill exactly. zint ends a run of 3n + 1 digits that reaches a version's end with the
# last digit alone and no marker, and goes on in ASCII.
PUNCTUATION = bytes(c for c in PRINTABLE if not chr(c).isalnum())
DECIMAL_FOLLOWERS = ['text', 'upper', 'lower', 'binary', 'high', 'letters-digits', 'single']


def decimal_follower(rng, kind, n, encoder):
    """Other data after a digit run, never beginning with a digit. For bwipp no digits follow
    letters that it would write in C40 or Text (see draw_run), but for two letters in ASCII."""
    if kind == 'letters-digits':
        return b'ab' + bytes(rng.choice(DIGITS) for _ in range(max(1, n - 2)))
    if kind == 'single':
        return bytes([rng.choice(PUNCTUATION + UPPER + LOWER)])
    out = draw_run(rng, kind, n, encoder)
    if encoder == 'bwipp' or kind == 'text':
        out = bytes(c for c in out if c not in DIGITS)
    return out.lstrip(DIGITS) or b'!'


def decimal_twins(prefix, digits, follower):
    """Other data that may make the same symbol: the run without its last digit (zint loses it
    where one character fills the symbol after it), and where one ASCII codeword c follows a run
    of 3n + 1 digits, the group that the last digit's 4 bits (or 4 bits and 01) and c's bits
    make (zint ends both so where a version's data codewords end and pads follow)."""
    twins = []
    if len(digits) % 3 != 1:
        return twins
    twins.append(prefix + digits[:-1] + follower)
    if len(follower) == 1 and follower[0] < 128:
        c = follower[0] + 1
        last = digits[-1] - 48 + 1
        for group, fits in ((last * 64 + (c >> 2), c & 3 == 1),
                            ((last * 4 + 1) * 16 + (c >> 4), c & 15 == 15)):
            if fits and 1 <= group <= 1000:
                twins.append(prefix + digits[:-1] + b'%03d' % (group - 1))
    return twins


def make_decimal_runs(rng, stride, log):
    """Symbols of both encoders for the decimal-runs set (every `stride`th job). Data an
    encoder cannot fit are left out, and so are data whose symbol another data make too (see
    decimal_twins): no reader can tell those apart."""
    jobs = []
    for encoder in ('bwipp', 'zint'):
        for end, version in ((10, 'A'), (19, 'B'), (44, 'C'), (91, 'D')):
            for n in range(1, 41):
                run_codewords = (4 + n * 10 // 3 + 4) // 8 + 1
                for before in range(max(0, end - run_codewords - 3), end - run_codewords + 3):
                    prefix = bytes(rng.choice(PUNCTUATION) for _ in range(before))
                    digits = bytes(rng.choice(DIGITS) for _ in range(n))
                    for kind in rng.sample(DECIMAL_FOLLOWERS, 3):
                        follower = decimal_follower(rng, kind, rng.randint(1, 12), encoder)
                        jobs.append((encoder, prefix, digits, follower, None, kind))
                    if rng.random() < 0.3:
                        jobs.append((encoder, prefix, digits, b'', None, 'none'))
                # Full symbols: the data after the run sized around what fills the version.
                if version != 'D':
                    before = rng.randint(0, max(0, end - run_codewords - 2))
                    prefix = bytes(rng.choice(PUNCTUATION) for _ in range(before))
                    digits = bytes(rng.choice(DIGITS) for _ in range(n))
                    room = max(1, end - before - run_codewords)
                    for size in range(max(1, room - 2), room + 3):
                        kind = rng.choice(['text', 'single', 'letters-digits'])
                        follower = (bytes(rng.choice(PUNCTUATION) for _ in range(size))
                                    if kind != 'letters-digits' else
                                    decimal_follower(rng, kind, size, encoder))
                        jobs.append((encoder, prefix, digits, follower, version, 'full-' + kind))
    jobs = jobs[::stride]
    datas = [(e, p + d + f, v) for e, p, d, f, v, _ in jobs]
    twins = [decimal_twins(p, d, f) for _, p, d, f, _, _ in jobs]
    twin_jobs = [(e, t, v) for (e, _, v), ts in zip(datas, twins) for t in ts]
    results = encode_all(datas + twin_jobs)
    twin_results = iter(results[len(datas):])
    out = []
    shared = 0
    for (encoder, data, version), (_, _, _, _, _, kind), ts, (rows, error) in zip(
            datas, jobs, twins, results[:len(datas)]):
        twin_rows = [next(twin_results)[0] for _ in ts]
        if rows is None:
            continue
        if any(r == rows for r in twin_rows):
            shared += 1
            continue
        out.append(record(encoder, version, data, 'digit', rows, 'decimal-' + kind))
    log('decimal runs: %d of %d data fit their symbols; %d left out whose symbol other data '
        'make too' % (len(out), len(jobs), shared))
    return out


def read_pbm(path):
    with open(path) as f:
        tokens = [t for line in f for t in line.split('#')[0].split()]
    assert tokens[0] == 'P1'
    width, height = int(tokens[1]), int(tokens[2])
    bits = ''.join(tokens[3:])
    return [[int(b) for b in bits[r * width:(r + 1) * width]] for r in range(height)]


def check_corpus(corpus):
    with open(os.path.join(corpus, 'symbols.jsonl')) as f:
        symbols = [json.loads(line) for line in f if line.strip()]
    symbols = [s for s in symbols if s['header'] == 0]
    results = encode_all([(s['encoder'], bytes.fromhex(s['dataHex']), s['version'])
                          for s in symbols])
    same = 0
    for s, (rows, error) in zip(symbols, results):
        expected = read_pbm(os.path.join(corpus, 'matrices', s['name'] + '.pbm'))
        if rows == expected:
            same += 1
        else:
            print('differs: %s %s %s %s' % (s['name'], s['encoder'], s['version'], error))
    print('%d of %d corpus matrices made again identically' % (same, len(symbols)))
    return same == len(symbols)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--seed', type=int, default=13)
    ap.add_argument('--random', type=int, default=0, help='number of random symbols')
    ap.add_argument('--digit-table', action='store_true',
                    help='add digit lengths 1 to 60 for each encoder')
    ap.add_argument('--fixed-cases', action='store_true', help='add the fixed cases')
    ap.add_argument('--endings', action='store_true',
                    help='add the endings set: every kind of data ending in pads and unlatches')
    ap.add_argument('--stride', type=int, default=1,
                    help='keep every Nth symbol of the endings set')
    ap.add_argument('--out', help='JSON lines file to write')
    ap.add_argument('--check-corpus', metavar='DIR')
    args = ap.parse_args()

    def log(msg):
        print(msg, file=sys.stderr)

    if args.check_corpus:
        return 0 if check_corpus(args.check_corpus) else 1
    if not args.out:
        ap.error('--out is needed')
    rng = random.Random(args.seed)
    symbols = []
    if args.fixed_cases:
        symbols += make_cases(log)
    if args.digit_table:
        symbols += make_digit_table(random.Random(args.seed * 1000003 + 1), log)
    if args.endings:
        symbols += make_endings(random.Random(args.seed * 1000003 + 2), args.stride, log)
        symbols += make_decimal_runs(random.Random(args.seed * 1000003 + 3), args.stride, log)
    symbols += make_random(rng, args.random, log)
    with open(args.out, 'w') as f:
        for s in symbols:
            f.write(json.dumps(s) + '\n')
    log('%d symbols written to %s' % (len(symbols), args.out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
