#!/usr/bin/python3
"""Measures how well codeone-read reads the sets of make_hard_sets.py (or any directory with a
manifest of the same form, such as a corpus's images.jsonl).

Run from the repository root after building the reader:

    /usr/bin/python3 tests/blackbox/rate_sets.py /work/sets/angles /work/sets/negatives
    /usr/bin/python3 tests/blackbox/rate_sets.py /work/sets/* --out /tmp/rates.json
    /usr/bin/python3 tests/blackbox/rate_sets.py /work/sets/combined -- --fast   # reader flags
    options: --reader PATH (default build/tools/codeone-read), --jobs N (reader processes,
             default 8), --chunk N (files a process, default 16), --timeout S (a chunk),
             --out FILE (JSON summary), --list-wrong (print every wrong read)

Every argument after `--` is passed to the reader, which runs as
`codeone-read --json --max 0 --jobs 1 [FLAGS] FILE...` on chunks of files, --jobs of them at once.
A chunk whose output misses files (a crash, a timeout) is run again file by file; a file that
still gives nothing counts as an error.

For each image the reported symbols are matched to the manifest's by their data:
    decoded    an expected symbol whose data was reported
    WRONG      a reported symbol whose data is none of the image's symbols: a misread (on a
               negative image, any symbol at all, except the original data of a "damaged" one)
    duplicate  the same expected symbol reported again
    original   a damaged negative read as its original data (plausible, not a misread)
The decode rate is printed per tag, per angle, per module size and per version, with WRONG
beside it; WRONG matters most. When the reader's JSON gives a symbol's "corners" (four [x, y]
points, or eight numbers, in the order top-left, top-right, bottom-right, bottom-left of the
unturned matrix) the worst distance to the true corners is reported in modules.
"""
import argparse
import json
import math
import os
import re
import subprocess
import sys
import time
from collections import defaultdict
from concurrent.futures import ThreadPoolExecutor


# ---------------------------------------------------------------------------------------------
# manifests


def load_manifest(path):
    """(name, base directory, lines) of a set directory or a manifest (.jsonl) file; None for
    anything else, so that a glob over the sets' directory may take in other files."""
    if os.path.isdir(path):
        for cand in ("manifest.jsonl", "images.jsonl"):
            if os.path.exists(os.path.join(path, cand)):
                mpath = os.path.join(path, cand)
                break
        else:
            return None
    elif path.endswith(".jsonl"):
        mpath = path
    else:
        return None
    base = os.path.dirname(os.path.abspath(mpath))
    name = os.path.basename(base)
    lines = []
    with open(mpath) as f:
        for line in f:
            if line.strip():
                lines.append(json.loads(line))
    return name, base, lines


def tag_value(tags, key):
    for t in tags:
        if t.startswith(key + ":"):
            try:
                return float(t.split(":", 1)[1])
            except ValueError:
                return None
    return None


def angle_of(line):
    if line.get("angle") is not None:
        return float(line["angle"]) % 360
    for key in ("angle", "rotate", "skew"):
        v = tag_value(line.get("tags", []), key)
        if v is not None:
            return v % 360
    return 0.0 if "upright" in line.get("tags", []) else None


def module_of(line):
    if line.get("module") is not None:
        return float(line["module"])
    return tag_value(line.get("tags", []), "module")


# ---------------------------------------------------------------------------------------------
# running the reader


def run_reader(reader, flags, files, timeout):
    """{file: parsed JSON line} for the files the reader reported on."""
    cmd = [reader, "--json", "--max", "0", "--jobs", "1"] + flags + files
    try:
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        rc = "timeout"
    else:
        out, rc = p.stdout, p.returncode
    got = {}
    for line in out.split("\n"):
        try:
            j = json.loads(line)
        except ValueError:
            continue
        if isinstance(j, dict) and "file" in j:
            got[j["file"]] = j
    return got, rc


def read_all(reader, flags, files, jobs, chunk, timeout):
    results = {}
    chunks = [files[i:i + chunk] for i in range(0, len(files), chunk)]

    def one(ch):
        got, rc = run_reader(reader, flags, ch, timeout)
        missing = [f for f in ch if f not in got]
        for f in missing if len(ch) > 1 else []:
            g1, rc1 = run_reader(reader, flags, [f], timeout)
            if f in g1:
                got[f] = g1[f]
            else:
                got[f] = {"file": f, "status": None, "error": "reader gave no output (rc %s)"
                          % rc1, "symbols": [], "crash": True}
        if len(ch) == 1 and missing:
            got[ch[0]] = {"file": ch[0], "status": None, "error": "reader gave no output (rc %s)"
                          % rc, "symbols": [], "crash": True}
        return got

    with ThreadPoolExecutor(max_workers=jobs) as ex:
        for got in ex.map(one, chunks):
            results.update(got)
    return results


# ---------------------------------------------------------------------------------------------
# scoring


def corners_list(c):
    if c is None:
        return None
    if len(c) == 8 and not isinstance(c[0], (list, tuple, dict)):
        return [(float(c[2 * i]), float(c[2 * i + 1])) for i in range(4)]
    out = []
    for p in c:
        if isinstance(p, dict):
            out.append((float(p["x"]), float(p["y"])))
        else:
            out.append((float(p[0]), float(p[1])))
    return out if len(out) == 4 else None


def corner_error(got, truth, module):
    """Worst corner distance in modules, in the given order, and the best over the four cyclic
    orders (a reader that reports the right corners in another order shows as a gap)."""
    g, t = corners_list(got), corners_list(truth)
    if not g or not t or not module:
        return None, None
    errs = []
    for k in range(4):
        errs.append(max(math.dist(g[(i + k) % 4], t[i]) for i in range(4)) / module)
    return errs[0], min(errs)


class Tally:
    __slots__ = ("images", "symbols", "decoded", "wrong", "wrong_images", "duplicate",
                 "original", "errors")

    def __init__(self):
        for k in self.__slots__:
            setattr(self, k, 0)

    def add(self, r):
        for k in self.__slots__:
            setattr(self, k, getattr(self, k) + r[k])

    def as_dict(self):
        d = {k: getattr(self, k) for k in self.__slots__}
        d["rate"] = round(self.decoded / self.symbols, 4) if self.symbols else None
        return d


def score_image(line, reported, error):
    """Counts of one image (the keys of Tally) and its wrong reads and corner errors."""
    damaged = bool(line.get("damaged"))
    expected = [s["dataHex"].lower() for s in line.get("symbols", [])]
    remaining = list(range(len(expected)))
    r = {"images": 1, "symbols": 0 if damaged else len(expected), "decoded": 0, "wrong": 0,
         "wrong_images": 0, "duplicate": 0, "original": 0, "errors": 1 if error else 0}
    wrong, corners = [], []
    for s in reported:
        d = (s.get("dataHex") or "").lower()
        hit = next((i for i in remaining if expected[i] == d), None)
        if hit is not None:
            remaining.remove(hit)
            if damaged:
                r["original"] += 1
            else:
                r["decoded"] += 1
            if "corners" in s:
                truth = line["symbols"][hit].get("corners")
                e = corner_error(s["corners"], truth, module_of(line))
                if e[0] is not None:
                    corners.append(e)
        elif d in expected:
            r["duplicate"] += 1
        else:
            r["wrong"] += 1
            wrong.append({"file": line["file"], "version": s.get("version"),
                          "dataHex": d[:64] + ("..." if len(d) > 64 else ""),
                          "margin": s.get("margin"), "box": s.get("box")})
    r["wrong_images"] = 1 if r["wrong"] else 0
    return r, wrong, corners


def bins(values, exact_max, width):
    vals = sorted(set(v for v in values if v is not None))
    if len(vals) <= exact_max:
        return lambda v: None if v is None else ("%g" % v)
    return lambda v: None if v is None else "%g-%g" % (math.floor(v / width) * width,
                                                       math.floor(v / width) * width + width)


def score_set(lines, results, base):
    total = Tally()
    groups = {"tag": defaultdict(Tally), "angle": defaultdict(Tally),
              "module": defaultdict(Tally), "version": defaultdict(Tally)}
    abin = bins([angle_of(l) for l in lines], 80, 15)
    mbin = bins([module_of(l) for l in lines], 12, 0.5)
    wrong_all, corners_all, missed, errors = [], [], [], []
    for line in lines:
        path = os.path.join(base, line["file"])
        j = results.get(path, {"status": None, "error": "not run", "symbols": []})
        error = j.get("error") if j.get("status") is None else None
        if error:
            errors.append({"file": line["file"], "error": error})
        r, wrong, corners = score_image(line, j.get("symbols") or [], error)
        total.add(r)
        wrong_all.extend(wrong)
        corners_all.extend(corners)
        if r["decoded"] < r["symbols"]:
            missed.append(line["file"])
        keys = {"tag": line.get("tags", []), "angle": [abin(angle_of(line))],
                "module": [mbin(module_of(line))],
                "version": sorted(set(s.get("version") for s in line.get("symbols", [])))}
        for g, ks in keys.items():
            for k in ks:
                if k is not None:
                    groups[g][str(k)].add(r)
    out = {"total": total.as_dict(),
           "groups": {g: {k: t.as_dict() for k, t in d.items()} for g, d in groups.items()},
           "wrong": wrong_all, "errors": errors, "missed": missed}
    if corners_all:
        strict = sorted(c[0] for c in corners_all)
        best = sorted(c[1] for c in corners_all)
        out["corners"] = {"n": len(strict), "max": round(strict[-1], 3),
                          "p95": round(strict[int(0.95 * (len(strict) - 1))], 3),
                          "median": round(strict[len(strict) // 2], 3),
                          "max_any_order": round(best[-1], 3),
                          "order_off": sum(1 for a, b in corners_all if a > 1 and b <= 1)}
    return out


# ---------------------------------------------------------------------------------------------
# printing


def sort_key(k):
    m = re.match(r"^(-?[\d.]+)", k)
    return (0, float(m.group(1)), k) if m else (1, 0, k)


def pct(d):
    return "  -  " if d["rate"] is None else "%5.1f" % (100 * d["rate"])


def print_set(name, s, elapsed, out=sys.stdout):
    t = s["total"]
    w = out.write
    w("\n== %s: %d images, %d symbols, decoded %d (%s %%), WRONG %d (in %d images)"
      % (name, t["images"], t["symbols"], t["decoded"], pct(t).strip(), t["wrong"],
         t["wrong_images"]))
    extra = []
    if t["duplicate"]:
        extra.append("duplicates %d" % t["duplicate"])
    if t["original"]:
        extra.append("damaged read as original %d" % t["original"])
    if t["errors"]:
        extra.append("errors %d" % t["errors"])
    extra.append("%.1f s" % elapsed)
    w(", " + ", ".join(extra) + "\n")
    g = s["groups"]
    show_orig = t["original"] > 0
    if len(g["tag"]) > 0:
        w("  %-28s %6s %7s %7s %6s %6s %7s%s\n" % ("tag", "images", "symbols", "decoded",
                                                 "rate%", "WRONG", "W-imgs",
                                                 "  original" if show_orig else ""))
        for k in sorted(g["tag"], key=sort_key):
            d = g["tag"][k]
            if (k.startswith("angle:") and len(g["angle"]) > 1) or \
                    (k.startswith("module:") and len(g["module"]) > 1):
                continue  # shown in the rows below
            w("  %-28s %6d %7d %7d %6s %6d %7d%s\n"
              % (k[:28], d["images"], d["symbols"], d["decoded"], pct(d), d["wrong"],
                 d["wrong_images"], "  %8d" % d["original"] if show_orig else ""))
    for gname in ("angle", "module", "version"):
        d = g[gname]
        if not d or (len(d) < 2 and gname != "version"):
            continue
        if t["symbols"]:
            w("  by %s (rate %%, (Wn) n wrong):\n" % gname)
            cells = ["%s:%s%s" % (k, pct(d[k]).strip(), "(W%d)" % d[k]["wrong"]
                                  if d[k]["wrong"] else "") for k in sorted(d, key=sort_key)]
        else:
            w("  by %s (images with a wrong read / images):\n" % gname)
            cells = ["%s:%d/%d" % (k, d[k]["wrong_images"], d[k]["images"])
                     for k in sorted(d, key=sort_key)]
        per = 8
        for i in range(0, len(cells), per):
            w("    " + "  ".join("%-13s" % c for c in cells[i:i + per]).rstrip() + "\n")
    if "corners" in s:
        c = s["corners"]
        w("  corners (modules): n %d, median %.2f, p95 %.2f, max %.2f; max in the best order "
          "%.2f, %d in another order\n" % (c["n"], c["median"], c["p95"], c["max"],
                                          c["max_any_order"], c["order_off"]))
    return out


def print_wrong(s):
    for x in s["wrong"]:
        print("  WRONG %s: %s %s margin %s" % (x["file"], x["version"], x["dataHex"], x["margin"]))


def main():
    argv = sys.argv[1:]
    flags = []
    if "--" in argv:
        i = argv.index("--")
        argv, flags = argv[:i], argv[i + 1:]
    ap = argparse.ArgumentParser(description="Rates codeone-read on measurement sets.")
    ap.add_argument("sets", nargs="+", help="set directories or manifest files")
    ap.add_argument("--reader", default="build/tools/codeone-read")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--chunk", type=int, default=16)
    ap.add_argument("--timeout", type=float, default=900)
    ap.add_argument("--out")
    ap.add_argument("--list-wrong", action="store_true")
    a = ap.parse_args(argv)
    reader = os.path.abspath(a.reader)
    summary = {"reader": reader, "flags": flags, "sets": {}}
    for path in a.sets:
        m = load_manifest(path)
        if m is None:
            print("%s: not a set (no manifest.jsonl or images.jsonl), skipped" % path,
                  file=sys.stderr)
            continue
        name, base, lines = m
        files = [os.path.join(base, l["file"]) for l in lines]
        t0 = time.time()
        results = read_all(reader, flags, files, min(a.jobs, 8), a.chunk, a.timeout)
        elapsed = time.time() - t0
        s = score_set(lines, results, base)
        s["elapsed_s"] = round(elapsed, 1)
        print_set(name, s, elapsed)
        if a.list_wrong:
            print_wrong(s)
        sys.stdout.flush()
        summary["sets"][name] = s
    if a.out:
        with open(a.out, "w") as f:
            json.dump(summary, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
