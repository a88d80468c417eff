#!/usr/bin/python3
"""Measures the read rate of zxing-cpp (Debian's python3-zxing-cpp, module `zxingcpp`) on the
Data Matrix twin of the combined set (make_hard_sets.py combined-dm): the same drawings (angle,
module size, blur, noise, JPEG, light, inversion, seeds) as the Code One images of `combined`,
so the two rates compare the readers under the same conditions.

Run from the repository root:

    /usr/bin/python3 tests/blackbox/rate_zxing.py /work/sets/combined-dm [--out FILE]
    options: --jobs N (processes, default 8), --formats NAME (default DataMatrix; any name
             zxingcpp.barcode_formats_from_str takes), --out FILE (JSON summary)

Each image is read with `zxingcpp.read_barcodes(image, formats=...)`, every other argument at
zxing-cpp's defaults; the bytes of each result are compared with the manifest's data and
scored, printed and summarised as rate_sets.py does (zxing's four position points, top-left,
top-right, bottom-right, bottom-left, are taken as the symbol's corners).
"""
import argparse
import json
import os
import sys
import time
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rate_sets  # noqa: E402

FORMATS = None


def init(formats):
    global FORMATS
    import zxingcpp
    FORMATS = zxingcpp.barcode_formats_from_str(formats)


def read_one(path):
    import zxingcpp
    from PIL import Image
    try:
        img = Image.open(path)
        img.load()
        res = zxingcpp.read_barcodes(img, formats=FORMATS)
    except Exception as e:  # an image zxing cannot take counts as an error, not a crash
        return path, {"file": path, "status": None, "error": str(e), "symbols": []}
    syms = []
    for r in res:
        if not r.valid:
            continue
        p = r.position
        corners = [[q.x, q.y] for q in (p.top_left, p.top_right, p.bottom_right, p.bottom_left)]
        syms.append({"version": str(r.format).split(".")[-1], "dataHex": bytes(r.bytes).hex(),
                     "text": r.text, "corners": corners})
    return path, {"file": path, "status": 0 if syms else 48, "error": None, "symbols": syms}


def main():
    ap = argparse.ArgumentParser(description="Rates zxing-cpp on measurement sets.")
    ap.add_argument("sets", nargs="+")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--formats", default="DataMatrix")
    ap.add_argument("--out")
    a = ap.parse_args()
    import zxingcpp
    summary = {"reader": "zxing-cpp (python3-zxing-cpp)", "formats": a.formats,
               "sets": {}}
    with Pool(min(8, a.jobs), initializer=init, initargs=(a.formats,)) as pool:
        for path in a.sets:
            m = rate_sets.load_manifest(path)
            if m is None:
                print("%s: not a set, skipped" % path, file=sys.stderr)
                continue
            name, base, lines = m
            files = [os.path.join(base, l["file"]) for l in lines]
            t0 = time.time()
            results = dict(pool.imap(read_one, files, chunksize=4))
            elapsed = time.time() - t0
            s = rate_sets.score_set(lines, results, base)
            s["elapsed_s"] = round(elapsed, 1)
            rate_sets.print_set(name + " (zxing-cpp %s)" % a.formats, s, elapsed)
            summary["sets"][name] = s
    del zxingcpp
    if a.out:
        with open(a.out, "w") as f:
            json.dump(summary, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
