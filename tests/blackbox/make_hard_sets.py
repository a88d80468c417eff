#!/usr/bin/python3
"""Makes the measurement sets of hard Code One images (and their Data Matrix twins and the
negatives) from the module matrices of a corpus, and photographs of new symbols (the camera
sets), for tests/blackbox/rate_sets.py.

Run from the repository root (Debian's python3 with numpy and PIL; zint for Data Matrix and the
other barcodes of the negatives):

    /usr/bin/python3 tests/blackbox/make_hard_sets.py                  # every set
    /usr/bin/python3 tests/blackbox/make_hard_sets.py angles modules   # some sets
    options: --corpus DIR (default /work/shared/corpus), --out DIR (default /work/sets),
             --jobs N (default 8), --seed N (default 1), --limit N (N images a set, spread
             over it, for a quick look)

Each set is written to OUT/NAME/: images/*.png (8-bit grey; the camera sets' JPEG in grey or
colour, PNG, BMP) and manifest.jsonl, one image a line:
    file      path relative to the set directory
    tags      e.g. "angle:35", "module:2.5", "inverted", "light:gradient", "contrast:90-160",
              "blur", "noise", "jpeg", "damaged", "negative:bars", "slant:left:12"
    angle, module   the turn (degrees, counter-clockwise as seen) and pixels per module (of
              the long sides, on a slanted symbol)
    slant, slant_side   only on a slanted symbol: the side of the unturned matrix ("top",
              "bottom", "left", "right") that is shorter, and by what fraction of its length
    symbols   the symbols the image holds: name (corpus symbol), version, dataHex, header and
              corners: the four outer corners of the symbol in image pixels, as [x, y] with
              pixel (i, j) covering [i, i+1) x [j, j+1), in the order of the matrix's own
              corners: top-left, top-right, bottom-right, bottom-left of the unrotated matrix
    damaged   true on a negative made from a blotted corpus symbol: its symbols entry is the
              original; reading that data back is plausible, any other data is a misread
Sets:
    angles       40 symbols (5 a version, A-H), every 5 degrees from 0 to 355, 4 px modules
    modules      24 symbols, modules 2, 2.5, 3, 3.5, 4, 5, 6 px at 0, 10, 30, 45 and 73 degrees
    inverted     light modules on a dark ground, 16 symbols, 5 angles, 3 module sizes
    uneven       gradient, vignette or both, from full light down to 0.33-0.55 of it
    lowcontrast  dark/light 90/160, 70/130, 110/170, 100/150
    combined     400 images, random angle, module 2-6 px, blur (sigma <= 1), noise, JPEG 40-85,
                 uneven light, light on dark (seeded)
    combined-dm  the same 400 drawings with zint Data Matrix symbols of random printable data of
                 the Code One symbol's data length (see rate_zxing.py)
    negatives    3000 images without a Code One symbol: noise, text, bars, other barcodes
                 (zint), damaged Code One symbols
    perspective  16 symbols seen at a slant (one side 5-20 % shorter, side and amount random),
                 every 15 degrees, modules 3, 4, 5, 6 px
    combined-slant, combined-dm-slant   combined and combined-dm with a slant (5-20 %, random
                 side) in about a third of the images, the same slant in both; every other
                 condition is that of the set without slant
    camera       400 photographs of printed Code One symbols as phones and webcams take them
                 (drawn by camera.py, which tells how), of the kind of the shared camera
                 corpus but of new symbols: random data of every kind of
                 make_random_symbols.py, versions A-H weighted towards A-E (13, 17, 17, 19, 16,
                 12, 4, 2 %), zint and BWIPP in turn; the corpus is not read
    camera-neg   50 photographs of the same kind without a Code One symbol: in its place the
                 label alone, another 2D code (zint), 1D bars, a random module grid, or a look-
                 alike (the modules all symbols of a version A-E share, random modules elsewhere)
The camera sets draw every figure from the seed; an image of them is made of:
    frame        640x480, 1280x720, 1920x1080 (38, 43, 19 %), the symbol anywhere in it, whole
    scene        label (44 %; text, rules, bars, boxes, 1D bars, now and then another 2D code, a
                 coloured dot, light text on ink), tag (32 %; a small tag, a few marks) or page
                 (24 %; a sheet of text larger than the frame); nothing within `quiet` (1.5-2
                 modules in 23 %, else 2-4) of the symbol
    module       1.8-8 px a module at the symbol's centre (bins 1.8-2.5, 2.5-3.5, 3.5-5, 5-8
                 drawn 22, 23, 22, 33 %; at most what lets the whole symbol fit the frame)
    tilt, angle  tilt 0-40 degrees about a random axis, any turn (the tag bins the turn mod 90)
    defocus      disk radius 0-0.5, 0.5-1.5, 1.5-2.5 px (53, 31, 16 %), always lens blur
                 (Gaussian sigma 0.35-0.7 px); motion 0-1, 1-3, 3-6 px (60, 29, 11 %)
    light        even, gradient, vignette (33, 40, 27 %; down to 0.45-0.85 of full light);
                 shadow 25 % (a soft edge, depth 0.3-0.65); glare 21 % (2-10 % of the symbol)
    paper        white, grey, coloured (55, 23, 22 %); inverted 8 % (light print on a dark
                 label: paper:dark); low-contrast 17 % (faded ink at 0.4-0.58 of the paper)
    print        ink spread 16 % (0.05-0.2 module), thin ink 15 % (0.08-0.26), a print-head
                 streak 5 % (0.12-0.35 module wide)
    lens, file   barrel 25 %, digital zoom 15 % (x1.2-1.6), sharpening 36 %, noise sigma 2-12;
                 JPEG 86 % (quality 30-90, 40 % of them in colour with a tint), grey PNG 13 %,
                 grey BMP 1 %
    categories   6 % "hard" (hard:blurred, hard:faded-noisy, hard:glare-shadow,
                 hard:small-tilted, hard:tilted-barrel-jpeg: those conditions at their worst),
                 6 % "expect-fail" (the symbol a third or more out of the frame, "cropped", or a
                 defocus radius of 4-5.5 px and at least 2 modules, "defocus-extreme"), the rest
                 "normal"
Their manifest lines hold file, tags and symbols (name, version, dataHex, header, corners as
above) and params: module (measured at the centre, final pixels), tilt, angle, defocus,
motion, noise, quality (null for PNG/BMP) and the strengths of barrel, glare, shadow, zoom,
sharpen, ink_spread, ink_thin and streak when present; no angle or module at the top level, so
that rate_sets.py shows the tags' bins. Tags: camera, normal/hard/expect-fail/no-symbol,
frame:WxH, scene:, module:1.8-2.5|2.5-3.5|3.5-5|5-8, tilt:0-10|..|30-40, angle:0-15|..|75-90,
defocus:0-0.5|0.5-1.5|1.5-2.5|>2.5, motion:0-1|1-3|3-6, noise:2-5|5-8|8-12,
light:even|gradient|vignette, paper:white|grey|colour|dark, grey|colour, quiet:1.5-2|2-4,
jpeg:30-50|50-70|70-90|png|bmp, then as present low-contrast, inverted, glare, shadow, barrel,
zoom, sharpen, print-streak, ink-thin, ink-spread, cropped, defocus-extreme, hard:KIND, and
enc:zint|bwipp, version:V, kind:KIND. A camera-neg line has no symbols, no module tag and
`decoy` (what lies in the symbol's place). Both sets take about a minute with --jobs 6.
The other sets' images are drawn by supersampling (4 x 4 samples a pixel, each sample dark or
light by the module it falls in) and averaging: the module edges are grey, never repeated pixels.
A quiet zone of at least 4 modules lies beyond the turned symbol's bounds. A slanted symbol is
drawn through the homography from module coordinates to its four outer corners. The output
depends only on the seed, the corpus and the zint version (2.11.1 here); that of the camera sets
on the seed and the encoders' versions (zint 2.11.1, libpostscriptbarcode 20200401, ghostscript
10.0.0), and not on --jobs.
"""
import argparse
import io
import json
import math
import os
import random
import subprocess
import sys
from multiprocessing import Pool

import numpy as np
from PIL import Image, ImageDraw, ImageFont

sys.dont_write_bytecode = True  # no __pycache__ in the tree for the two modules beside this one
import camera  # noqa: E402
import make_random_symbols  # noqa: E402

SS = 4  # samples a pixel along each axis
VERSIONS = "ABCDEFGH"


# ---------------------------------------------------------------------------------------------
# matrices


def load_pbm(path):
    with open(path) as f:
        tokens = []
        for line in f:
            line = line.split("#", 1)[0]
            tokens.extend(line.split())
    assert tokens[0] == "P1"
    w, h = int(tokens[1]), int(tokens[2])
    bits = "".join(tokens[3:])
    if len(bits) == w * h:
        vals = [c == "1" for c in bits]
    else:
        vals = [t == "1" for t in tokens[3:]]
    return np.array(vals, dtype=bool).reshape(h, w)


def load_corpus(corpus):
    syms = []
    with open(os.path.join(corpus, "symbols.jsonl")) as f:
        for line in f:
            if line.strip():
                syms.append(json.loads(line))
    return syms


def zint_matrix(args, data):
    """Module matrix (True = dark) of a symbol zint draws; trailing pad bits of the dump are
    light, so they only widen the quiet zone."""
    out = subprocess.run(["zint", "--dump"] + args + ["-d", data], capture_output=True,
                         text=True, check=False)
    rows = []
    for line in out.stdout.splitlines():
        hexd = line.replace(" ", "").strip()
        if not hexd:
            continue
        if any(c not in "0123456789ABCDEFabcdef" for c in hexd):
            return None
        rows.append([b == "1" for c in hexd for b in format(int(c, 16), "04b")])
    if not rows or out.returncode != 0:
        return None
    w = max(len(r) for r in rows)
    return np.array([r + [False] * (w - len(r)) for r in rows], dtype=bool)


# ---------------------------------------------------------------------------------------------
# drawing


SIDES = ("top", "bottom", "left", "right")


def outline(rows, cols, module, angle, slant=0.0, side="top"):
    """The four outer corners of the symbol relative to the middle of their bounds, in image
    pixels (x right, y down), in the order top-left, top-right, bottom-right, bottom-left of the
    unturned matrix. With a slant, one side of the unturned matrix (`side`) is shorter by the
    fraction `slant`, shrunk about its own middle, as a symbol seen at a tilt about the axis
    parallel to that side; the opposite side keeps its length. Then the whole is turned by
    `angle` degrees counter-clockwise as seen."""
    t = math.radians(angle)
    c, s = math.cos(t), math.sin(t)
    w, h = cols * module, rows * module
    pts = [[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2]]
    # which corners lie on the short side, and which of dx, dy shrinks
    which = {"top": ((0, 1), 0), "bottom": ((2, 3), 0), "left": ((0, 3), 1),
             "right": ((1, 2), 1)}[side]
    for k in which[0]:
        pts[k][which[1]] *= 1 - slant
    out = [(dx * c + dy * s, -dx * s + dy * c) for dx, dy in pts]
    mx = (min(p[0] for p in out) + max(p[0] for p in out)) / 2
    my = (min(p[1] for p in out) + max(p[1] for p in out)) / 2
    return [(x - mx, y - my) for x, y in out]


def geometry(rows, cols, module, angle, margin=4.0, slant=0.0, side="top"):
    """Image size and symbol centre for a symbol turned by `angle` with `margin` modules of
    quiet zone beyond the turned bounds (of the slanted outline when `slant` > 0)."""
    q = margin * module
    if slant > 0:
        pts = outline(rows, cols, module, angle, slant, side)
        bw = max(p[0] for p in pts) - min(p[0] for p in pts)
        bh = max(p[1] for p in pts) - min(p[1] for p in pts)
        return int(math.ceil(bw + 2 * q)) + 1, int(math.ceil(bh + 2 * q)) + 1
    t = math.radians(angle)
    w, h = cols * module, rows * module
    bw = abs(w * math.cos(t)) + abs(h * math.sin(t))
    bh = abs(w * math.sin(t)) + abs(h * math.cos(t))
    return int(math.ceil(bw + 2 * q)) + 1, int(math.ceil(bh + 2 * q)) + 1


def corners_of(rows, cols, module, angle, cx, cy, slant=0.0, side="top"):
    """The four outer corners in the image; with a slant, (cx, cy) is the middle of their
    bounds."""
    if slant > 0:
        return [[round(cx + x, 3), round(cy + y, 3)]
                for x, y in outline(rows, cols, module, angle, slant, side)]
    t = math.radians(angle)
    c, s = math.cos(t), math.sin(t)
    out = []
    for u, v in ((0, 0), (cols, 0), (cols, rows), (0, rows)):
        dx, dy = (u - cols / 2) * module, (v - rows / 2) * module
        out.append([round(cx + dx * c + dy * s, 3), round(cy - dx * s + dy * c, 3)])
    return out


def homography(src, dst):
    """The 3 x 3 projective map taking the four points `src` to the four points `dst`."""
    a, b = [], []
    for (u, v), (x, y) in zip(src, dst):
        a.append([u, v, 1, 0, 0, 0, -u * x, -v * x])
        a.append([0, 0, 0, u, v, 1, -u * y, -v * y])
        b.extend([x, y])
    h = np.linalg.solve(np.array(a, dtype=np.float64), np.array(b, dtype=np.float64))
    return np.append(h, 1.0).reshape(3, 3)


def coverage_into(cov, matrix, module, angle, cx, cy, slant=0.0, side="top"):
    """Adds to `cov` (H x W float32, 0 light .. 1 dark) the dark area of `matrix` turned by
    `angle` degrees counter-clockwise about (cx, cy), `module` pixels a module; pixels already
    covered take the maximum. With a slant the symbol is drawn through the homography from
    module coordinates to its slanted outline (see outline()), (cx, cy) being the middle of
    the outline's bounds."""
    if slant > 0:
        coverage_slanted(cov, matrix, module, angle, cx, cy, slant, side)
        return
    rows, cols = matrix.shape
    H, W = cov.shape
    t = math.radians(angle)
    c, s = math.cos(t), math.sin(t)
    pad = np.zeros((rows + 2, cols + 2), dtype=np.float32)
    pad[1:-1, 1:-1] = matrix
    # only the pixels the turned symbol can touch
    r = 0.5 * math.hypot(rows, cols) * module + 2
    x0, x1 = max(0, int(cx - r)), min(W, int(cx + r) + 1)
    y0, y1 = max(0, int(cy - r)), min(H, int(cy + r) + 1)
    if x0 >= x1 or y0 >= y1:
        return
    xs = (np.arange((x1 - x0) * SS, dtype=np.float32) + 0.5) / SS + x0 - cx
    band = max(1, 262144 // ((x1 - x0) * SS * SS))
    for yb in range(y0, y1, band):
        ye = min(y1, yb + band)
        ys = (np.arange((ye - yb) * SS, dtype=np.float32) + 0.5) / SS + yb - cy
        u = (xs[None, :] * c - ys[:, None] * s) / module + cols / 2
        v = (xs[None, :] * s + ys[:, None] * c) / module + rows / 2
        ui = np.clip(np.floor(u).astype(np.int32) + 1, 0, cols + 1)
        vi = np.clip(np.floor(v).astype(np.int32) + 1, 0, rows + 1)
        d = pad[vi, ui].reshape(ye - yb, SS, x1 - x0, SS).mean(axis=(1, 3))
        np.maximum(cov[yb:ye, x0:x1], d, out=cov[yb:ye, x0:x1])


def coverage_slanted(cov, matrix, module, angle, cx, cy, slant, side):
    """coverage_into() for a slanted symbol: every sample point of the image is taken back to
    module coordinates through the inverse homography."""
    rows, cols = matrix.shape
    H, W = cov.shape
    pts = [(cx + x, cy + y) for x, y in outline(rows, cols, module, angle, slant, side)]
    hinv = np.linalg.inv(homography([(0, 0), (cols, 0), (cols, rows), (0, rows)], pts))
    pad = np.zeros((rows + 2, cols + 2), dtype=np.float32)
    pad[1:-1, 1:-1] = matrix
    # only the pixels within the outline's bounds (and a pixel more)
    x0 = max(0, int(math.floor(min(p[0] for p in pts))) - 1)
    x1 = min(W, int(math.ceil(max(p[0] for p in pts))) + 2)
    y0 = max(0, int(math.floor(min(p[1] for p in pts))) - 1)
    y1 = min(H, int(math.ceil(max(p[1] for p in pts))) + 2)
    if x0 >= x1 or y0 >= y1:
        return
    xs = (np.arange((x1 - x0) * SS, dtype=np.float64) + 0.5) / SS + x0
    band = max(1, 262144 // ((x1 - x0) * SS * SS))
    for yb in range(y0, y1, band):
        ye = min(y1, yb + band)
        ys = (np.arange((ye - yb) * SS, dtype=np.float64) + 0.5) / SS + yb
        X, Y = xs[None, :], ys[:, None]
        den = hinv[2, 0] * X + hinv[2, 1] * Y + hinv[2, 2]
        u = (hinv[0, 0] * X + hinv[0, 1] * Y + hinv[0, 2]) / den
        v = (hinv[1, 0] * X + hinv[1, 1] * Y + hinv[1, 2]) / den
        ui = np.clip(np.floor(u).astype(np.int64) + 1, 0, cols + 1)
        vi = np.clip(np.floor(v).astype(np.int64) + 1, 0, rows + 1)
        d = pad[vi, ui].reshape(ye - yb, SS, x1 - x0, SS).mean(axis=(1, 3))
        np.maximum(cov[yb:ye, x0:x1], d, out=cov[yb:ye, x0:x1])


def gauss_blur(img, sigma):
    if sigma <= 0.05:
        return img
    r = max(1, int(math.ceil(3 * sigma)))
    k = np.exp(-0.5 * (np.arange(-r, r + 1) / sigma) ** 2)
    k = (k / k.sum()).astype(np.float32)
    p = np.pad(img, ((r, r), (r, r)), mode="edge")
    tmp = sum(k[i] * p[:, i:i + img.shape[1]] for i in range(2 * r + 1))
    return sum(k[i] * tmp[i:i + img.shape[0], :] for i in range(2 * r + 1))


def illumination(H, W, kind, low, rng):
    """A light field from 1 down to `low`: a linear gradient in a random direction, a
    vignette darkening towards the corners (off centre), or both."""
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    field = np.ones((H, W), dtype=np.float32)
    if kind in ("gradient", "both"):
        a = rng.uniform(0, 2 * math.pi)
        p = xx * math.cos(a) + yy * math.sin(a)
        p = (p - p.min()) / max(1e-6, p.max() - p.min())
        lo = low if kind == "gradient" else math.sqrt(low)
        field *= 1 - (1 - lo) * p
    if kind in ("vignette", "both"):
        ox, oy = W * rng.uniform(0.3, 0.7), H * rng.uniform(0.3, 0.7)
        d2 = (xx - ox) ** 2 + (yy - oy) ** 2
        d2 /= d2.max()
        lo = low if kind == "vignette" else math.sqrt(low)
        field *= 1 - (1 - lo) * d2
    return field


def finish(cov, cond, rng):
    """Turns a coverage picture into grey: ink and ground levels, light field, blur, noise,
    JPEG; returns a uint8 array."""
    dark, light = cond.get("dark", 20), cond.get("light", 235)
    if cond.get("inverted"):
        ground, ink = dark, light
    else:
        ground, ink = light, dark
    img = ground + (ink - ground) * cov
    if cond.get("light_kind"):
        img = img * illumination(img.shape[0], img.shape[1], cond["light_kind"],
                                 cond["light_low"], rng)
    img = gauss_blur(img, cond.get("blur", 0))
    if cond.get("noise", 0) > 0:
        img = img + rng.normal(0, cond["noise"], img.shape)
    img = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    if cond.get("jpeg"):
        buf = io.BytesIO()
        Image.fromarray(img, "L").save(buf, "JPEG", quality=int(cond["jpeg"]))
        buf.seek(0)
        img = np.array(Image.open(buf).convert("L"))
    return img


def cond_tags(cond):
    tags = ["angle:%g" % cond["angle"], "module:%g" % cond["module"]]
    if cond.get("inverted"):
        tags.append("inverted")
    if cond.get("light_kind"):
        tags.append("light:" + cond["light_kind"])
    if (cond.get("light", 235) - cond.get("dark", 20)) < 100:
        tags.append("contrast:%d-%d" % (cond["dark"], cond["light"]))
    if cond.get("blur", 0) > 0.05:
        tags.append("blur")
    if cond.get("noise", 0) > 0:
        tags.append("noise")
    if cond.get("jpeg"):
        tags.append("jpeg")
    if cond.get("slant", 0) > 0:
        tags.append("slant:%s:%d" % (cond["slant_side"], round(100 * cond["slant"])))
    if not any(t in tags for t in ("inverted", "blur", "noise", "jpeg")) and \
            not cond.get("light_kind") and len(tags) == 2:
        tags.append("plain")
    return tags


# ---------------------------------------------------------------------------------------------
# jobs (run in the worker processes)

G = {}


def init_worker(corpus):
    G["corpus"] = corpus
    G["matrices"] = {}


def matrix_of(name):
    m = G["matrices"].get(name)
    if m is None:
        m = load_pbm(os.path.join(G["corpus"], "matrices", name + ".pbm"))
        G["matrices"][name] = m
    return m


def save(img, outdir, fname):
    Image.fromarray(img, "L").save(os.path.join(outdir, fname), optimize=False, compress_level=3)


def job_symbol(job):
    """One symbol (a corpus one, or a given matrix) drawn under job['cond']."""
    cond = job["cond"]
    rng = np.random.default_rng(job["seed"])
    m = np.array(job["matrix"], dtype=bool) if "matrix" in job else matrix_of(job["name"])
    rows, cols = m.shape
    slant = (cond.get("slant", 0.0), cond.get("slant_side", "top"))
    W, H = geometry(rows, cols, cond["module"], cond["angle"], cond.get("margin", 4.0), *slant)
    W += job.get("extra", (0, 0))[0]
    H += job.get("extra", (0, 0))[1]
    cx = W / 2 + job.get("phase", (0, 0))[0]
    cy = H / 2 + job.get("phase", (0, 0))[1]
    cov = np.zeros((H, W), dtype=np.float32)
    coverage_into(cov, m, cond["module"], cond["angle"], cx, cy, *slant)
    img = finish(cov, cond, rng)
    save(img, job["outdir"], job["file"])
    sym = dict(job["sym"])
    sym["corners"] = corners_of(rows, cols, cond["module"], cond["angle"], cx, cy, *slant)
    line = {"file": job["file"], "tags": job.get("tags") or cond_tags(cond),
            "angle": cond["angle"], "module": cond["module"], "symbols": [sym]}
    if slant[0] > 0:
        line["slant"], line["slant_side"] = slant
    if job.get("damaged"):
        line["damaged"] = True
    return line


# ---------------------------------------------------------------------------------------------
# negatives


def neg_noise(rng, H, W):
    kind = rng.choice(["uniform", "gauss", "blobs", "grid", "saltpepper"])
    if kind == "uniform":
        img = rng.uniform(0, 255, (H, W))
    elif kind == "gauss":
        img = rng.normal(rng.uniform(80, 180), rng.uniform(10, 60), (H, W))
    elif kind == "blobs":
        sig = rng.uniform(1, 5)
        n = gauss_blur(rng.normal(0, 1, (H, W)).astype(np.float32), sig)
        img = np.where(n > 0, 230.0, 25.0)
        img = gauss_blur(img.astype(np.float32), rng.uniform(0, 1))
    elif kind == "grid":
        # random modules on a turned grid: no finder pattern, every other property of a symbol
        mod = rng.uniform(2, 6)
        rows, cols = int(rng.integers(10, 60)), int(rng.integers(10, 60))
        while rows * mod > H * 0.8 or cols * mod > W * 0.8:
            rows, cols = max(4, rows // 2), max(4, cols // 2)
        cov = np.zeros((H, W), dtype=np.float32)
        coverage_into(cov, rng.random((rows, cols)) < 0.5, mod, rng.uniform(0, 360), W / 2, H / 2)
        img = 235 - 215 * cov
    else:
        img = np.full((H, W), 235.0)
        p = rng.random((H, W))
        img[p < 0.05] = 20
        img[p > 0.97] = 255
    return np.clip(img, 0, 255).astype(np.uint8), ["negative:noise", "noise:" + kind]


WORDS = ("the quick brown fox jumps over lazy dog code one reader image symbol data "
         "module 0123 4567 89 ABC XYZ HELLO world lorem ipsum dolor sit amet").split()


def neg_text(rng, H, W):
    """Lines of words in PIL's default bitmap font (enlarged 1 to 5 times) or, now and then, a
    TrueType font, filling a canvas twice the image's size that is turned and cropped."""
    if rng.random() < 0.75:
        font = ImageFont.load_default()
        scale = int(rng.integers(1, 6))
        kind = "default"
    else:
        font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  int(rng.integers(8, 40)))
        scale = 1
        kind = "truetype"
    small = Image.new("L", (W * 2 // scale + 1, H * 2 // scale + 1), 235)
    ds = ImageDraw.Draw(small)
    bbox = ds.textbbox((0, 0), "Ag", font=font)
    y = 0
    while y < small.height:
        text = " ".join(rng.choice(WORDS) for _ in range(int(rng.integers(4, 30))))
        ds.text((int(rng.integers(0, 20)), y), text, fill=int(rng.integers(0, 60)), font=font)
        y += (bbox[3] - bbox[1]) + int(rng.integers(1, 3 + 2 * (bbox[3] - bbox[1])))
    big = small.resize((small.width * scale, small.height * scale), Image.NEAREST)
    big = big.rotate(float(rng.uniform(0, 360)), resample=Image.BICUBIC, fillcolor=235)
    # the middle of the turned canvas, give or take a quarter of the image
    ox = W // 2 + int(rng.integers(-(W // 4), W // 4 + 1))
    oy = H // 2 + int(rng.integers(-(H // 4), H // 4 + 1))
    img = np.array(big.crop((ox, oy, ox + W, oy + H)), dtype=np.float32)
    return np.clip(img + rng.normal(0, 3, img.shape), 0, 255).astype(np.uint8), \
        ["negative:text", "text:" + kind]


def neg_bars(rng, H, W):
    kind = rng.choice(["stripes", "groups", "stack", "checker"])
    angle = float(rng.choice([0, 90, rng.uniform(0, 360)]))
    mod = float(rng.uniform(2, 7))
    if kind == "stripes":
        n = int(max(W, H) * 1.5 / mod) + 2
        m = np.zeros((n, n), dtype=bool)
        period = int(rng.integers(2, 6))
        duty = int(rng.integers(1, period))
        m[:, [(i % period) < duty for i in range(n)]] = True
    elif kind == "groups":
        # groups of five equal bars (1:1:1:1:1), dark-light-dark-light-dark, spaced apart
        n = int(max(W, H) * 1.5 / mod) + 2
        m = np.zeros((n, n), dtype=bool)
        c = int(rng.integers(0, 6))
        while c + 5 < n:
            for k in (0, 2, 4):
                r0 = int(rng.integers(0, n // 2))
                r1 = r0 + int(rng.integers(3, n))
                m[r0:r1, c + k] = True
            c += 5 + int(rng.integers(2, 12))
    elif kind == "stack":
        # horizontal bars stacked, like a finder without data: rows of 1-module bars
        rows = int(rng.integers(5, 16))
        cols = int(rng.integers(10, 60))
        m = np.zeros((rows * 2 + 1, cols), dtype=bool)
        m[1::2, :] = True
        m[:, int(rng.integers(0, cols))] = True
    else:
        n = int(rng.integers(6, 40))
        m = (np.add.outer(np.arange(n), np.arange(n)) % 2).astype(bool)
    while m.shape[0] * mod > 3 * max(H, W) or m.shape[1] * mod > 3 * max(H, W):
        mod /= 2
    cov = np.zeros((H, W), dtype=np.float32)
    coverage_into(cov, m, mod, angle, W / 2, H / 2)
    img = 235 - 215 * cov
    img = gauss_blur(img.astype(np.float32), float(rng.uniform(0, 1)))
    return np.clip(img, 0, 255).astype(np.uint8), ["negative:bars", "bars:" + kind]


BARCODES = [  # zint symbology numbers
    ("datamatrix", 71), ("qr", 58), ("aztec", 92), ("code128", 20), ("pdf417", 55),
    ("maxicode", 57), ("microqr", 97), ("hanxin", 116), ("dotcode", 115), ("gridmatrix", 142),
    ("code39", 8), ("codablockf", 74), ("code16k", 23), ("code49", 24), ("micropdf417", 84),
    ("rmqr", 145),
]


def neg_barcode(rng, H, W, which):
    name, num = BARCODES[which % len(BARCODES)]
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    for attempt in range(6):
        n = int(rng.integers(3, 60 if attempt < 3 else 12))
        data = "".join(rng.choice(list(alphabet)) for _ in range(n))
        m = zint_matrix(["-b", str(num)], data)
        if m is not None:
            break
    else:
        return neg_noise(rng, H, W)
    if m.shape[0] == 1:
        m = np.repeat(m, int(rng.integers(15, 60)), axis=0)
    angle = float(rng.choice([0, 90, rng.uniform(0, 360)]))
    rows, cols = m.shape
    fit = 0.9 * min(H, W) / math.hypot(rows, cols) if angle % 90 else \
        0.9 * min(H / rows, W / cols) if angle == 0 else 0.9 * min(W / rows, H / cols)
    mod = float(min(rng.uniform(2, 7), fit))
    cov = np.zeros((H, W), dtype=np.float32)
    coverage_into(cov, m, mod, angle, W / 2, H / 2)
    cond = {"angle": angle, "module": mod, "inverted": bool(rng.random() < 0.15),
            "blur": float(rng.uniform(0, 0.8)), "noise": float(rng.uniform(0, 6))}
    return finish(cov, cond, rng), ["negative:barcode", "barcode:" + name]


STRUCTURE = {}


def neg_damaged(rng, H, W, sym):
    """A corpus symbol with blocks blotted over more than half of its data modules (random bits
    or solid), well beyond what its error correction mends; the structure (modules alike in
    every corpus symbol of the version) is kept in half of them, so the symbol still locates."""
    m = matrix_of(sym["name"]).copy()
    rows, cols = m.shape
    fixed = STRUCTURE[sym["version"]]
    datamask = ~fixed
    hit = np.zeros_like(m)
    target = float(rng.uniform(0.5, 0.8))
    fill = rng.choice(["noise", "dark", "light", "mixed"])
    while hit[datamask].mean() < target:
        bh = int(rng.integers(max(2, rows // 8), max(3, rows // 2)))
        bw = int(rng.integers(max(2, cols // 8), max(3, cols // 2)))
        r0, c0 = int(rng.integers(0, rows - bh + 1)), int(rng.integers(0, cols - bw + 1))
        hit[r0:r0 + bh, c0:c0 + bw] = True
    f = fill if fill != "mixed" else rng.choice(["noise", "dark", "light"])
    if f == "noise":
        blot = rng.random(m.shape) < 0.5
    else:
        blot = np.full(m.shape, f == "dark")
    keep = bool(rng.random() < 0.5)
    area = hit & (datamask if keep else True)
    m[area] = blot[area]
    angle = float(rng.choice([0, 0, 90, 180, 270, rng.uniform(0, 360)]))
    fit = min(H, W) / (math.hypot(rows, cols) + 8)
    mod = float(min(rng.uniform(3, 6), fit))
    cov = np.zeros((H, W), dtype=np.float32)
    cx, cy = W / 2 + rng.uniform(-0.5, 0.5), H / 2 + rng.uniform(-0.5, 0.5)
    coverage_into(cov, m, mod, angle, cx, cy)
    cond = {"angle": angle, "module": mod, "blur": float(rng.uniform(0, 0.6))}
    s = {"name": sym["name"], "version": sym["version"], "dataHex": sym["dataHex"],
         "header": sym["header"], "corners": corners_of(rows, cols, mod, angle, cx, cy)}
    tags = ["negative:damaged", "damaged", "damage:" + fill,
            "damage:structure-kept" if keep else "damage:structure-hit",
            "version:" + sym["version"]]
    return finish(cov, cond, rng), tags, s, angle, mod


def job_negative(job):
    rng = np.random.default_rng(job["seed"])
    H, W = int(rng.integers(200, 601)), int(rng.integers(200, 601))
    kind = job["kind"]
    line = {"file": job["file"], "symbols": []}
    if kind == "noise":
        img, tags = neg_noise(rng, H, W)
    elif kind == "text":
        img, tags = neg_text(rng, H, W)
    elif kind == "bars":
        img, tags = neg_bars(rng, H, W)
    elif kind == "barcode":
        img, tags = neg_barcode(rng, H, W, job["which"])
    else:
        STRUCTURE.update(job["structure_cache"] if not STRUCTURE else {})
        H, W = max(H, 360), max(W, 360)
        img, tags, s, angle, mod = neg_damaged(rng, H, W, job["sym"])
        line.update({"symbols": [s], "damaged": True, "angle": angle, "module": round(mod, 3)})
    save(img, job["outdir"], job["file"])
    line["tags"] = tags
    return line



# ---------------------------------------------------------------------------------------------
# the camera sets: photographs of printed symbols (drawn by camera.py)

CAMERA_COUNT, CAMERA_NEG_COUNT = 400, 50
CAMERA_VERSIONS = [("A", 13), ("B", 17), ("C", 17), ("D", 19), ("E", 16), ("F", 12), ("G", 4),
                   ("H", 2)]
CAMERA_FRAMES = [((640, 480), 38), ((1280, 720), 43), ((1920, 1080), 19)]
MODULE_BINS = [((1.8, 2.5), 22), ((2.5, 3.5), 23), ((3.5, 5.0), 22), ((5.0, 8.0), 33)]
DEFOCUS_BINS = [((0.0, 0.5), 53), ((0.5, 1.5), 31), ((1.5, 2.5), 16)]
MOTION_BINS = [((0.0, 1.0), 60), ((1.0, 3.0), 29), ((3.0, 6.0), 11)]
HARD_KINDS = ["blurred", "faded-noisy", "glare-shadow", "small-tilted", "tilted-barrel-jpeg"]
# other codes printed beside the symbol on labels and pages (zint symbology numbers)
OTHER_2D = [("datamatrix", 71), ("qr", 58), ("aztec", 92), ("pdf417", 55), ("microqr", 97)]
# what a negative shows where the symbol would be
DECOYS = [("none", 8), ("code", 22), ("bars1d", 5), ("grid", 5), ("lookalike", 10)]
DECOY_CODES = OTHER_2D + [("maxicode", 57), ("dotcode", 115), ("hanxin", 116),
                          ("gridmatrix", 142), ("rmqr", 145), ("codablockf", 74)]


def pick_w(rng, weighted):
    return make_random_symbols.pick(rng, weighted)


def camera_symbols(rng, count):
    """`count` random Code One symbols of versions A-H (weighted towards A-E), the encoders
    taking turns, data of every kind of make_random_symbols.py; data an encoder refuses in the
    version drawn is cut to a shorter prefix until it fits. Returns (record, module rows)."""
    mrs = make_random_symbols
    pending = []
    for i in range(count):
        encoder = ("bwipp", "zint")[i % 2]
        version = pick_w(rng, CAMERA_VERSIONS)
        kind = pick_w(rng, mrs.KIND_WEIGHTS)
        data = mrs.draw_run(rng, kind, min(2048, mrs.draw_length(rng, kind, version)), encoder)
        pending.append([encoder, version, data, kind])
    out = [None] * count
    todo = list(range(count))
    while todo:
        results = mrs.encode_all([(pending[i][0], pending[i][2], pending[i][1]) for i in todo])
        again = []
        for i, (rows, error) in zip(todo, results):
            encoder, version, data, kind = pending[i]
            if rows is not None:
                out[i] = (mrs.record(encoder, version, data, kind, rows, "camera"), rows)
            elif len(data) > 1:
                pending[i][2] = data[:min(len(data) - 1, int(len(data) * 0.9))]
                again.append(i)
            else:
                raise SystemExit("%s refused %s %s: %s" % (encoder, version, data.hex(), error))
        todo = again
    return out


def random_alnum(rng, n):
    return "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(n))


def other_code(rng, codes):
    """The module matrix of another barcode (zint) of random data, or None."""
    name, num = rng.choice(codes)
    for n in (rng.randint(4, 40), rng.randint(3, 10)):
        m = zint_matrix(["-b", str(num)], random_alnum(rng, n))
        if m is not None:
            return name, m
    return name, None


def camera_cond(r, rows, cols, category):
    """The figures of one photograph, drawn from `r` (a random.Random); `category` is
    "normal", "hard:KIND", "expect-fail" or "negative"."""
    c = {"frame": pick_w(r, CAMERA_FRAMES),
         "scene": pick_w(r, [("label", 44), ("tag", 32), ("page", 24)]),
         "module": r.uniform(*pick_w(r, MODULE_BINS)),
         "tilt": r.uniform(0, 40), "tilt_axis": r.uniform(0, 360), "angle": r.uniform(0, 360),
         "hfov": r.uniform(55, 75), "lens": r.uniform(0.35, 0.7),
         "defocus": r.uniform(*pick_w(r, DEFOCUS_BINS)),
         "motion": r.uniform(*pick_w(r, MOTION_BINS)), "motion_dir": r.uniform(0, 180),
         "noise": r.uniform(2, 12),
         "light": pick_w(r, [("even", 33), ("gradient", 40), ("vignette", 27)]),
         "light_low": r.uniform(0.45, 0.85),
         "paper": pick_w(r, [("white", 55), ("grey", 23), ("colour", 22)]),
         "quiet": r.uniform(1.5, 2.0) if r.random() < 0.23 else r.uniform(2.0, 4.0),
         "format": pick_w(r, [("jpeg", 86), ("png", 13), ("bmp", 1)]),
         "quality": r.randint(30, 90), "inverted": r.random() < 0.08,
         "low_contrast": r.random() < 0.17}
    c["colour"] = c["format"] == "jpeg" and r.random() < 0.4
    if r.random() < 0.25:
        c["barrel"] = r.uniform(0.03, 0.12)
    if r.random() < 0.21:
        c["glare"] = r.uniform(0.02, 0.10)
    if r.random() < 0.25:
        c["shadow"] = r.uniform(0.3, 0.65)
    if r.random() < 0.15:
        c["zoom"] = r.uniform(1.2, 1.6)
    if r.random() < 0.36:
        c["sharpen"] = r.uniform(0.4, 1.2)
    u = r.random()
    if u < 0.16:
        c["ink_spread"] = r.uniform(0.05, 0.20)
    elif u < 0.31:
        c["ink_thin"] = r.uniform(0.08, 0.26)
    if r.random() < 0.05:
        c["streak"] = r.uniform(0.12, 0.35)
        c["streak_vertical"] = r.random() < 0.5
    if category == "hard:blurred":
        c.update(module=r.uniform(5, 8), defocus=r.uniform(1.5, 2.5), motion=r.uniform(3, 6))
    elif category == "hard:faded-noisy":
        c.update(low_contrast=True, noise=r.uniform(8, 12))
    elif category == "hard:glare-shadow":
        c.update(glare=r.uniform(0.04, 0.10), shadow=r.uniform(0.4, 0.65))
    elif category == "hard:small-tilted":
        c.update(module=r.uniform(1.8, 2.5), tilt=r.uniform(30, 40))
    elif category == "hard:tilted-barrel-jpeg":
        c.update(tilt=r.uniform(30, 40), barrel=r.uniform(0.06, 0.12), format="jpeg",
                 quality=r.randint(30, 50))
    elif category == "expect-fail":
        if r.random() < 0.4:
            c["cropped"] = True
        else:
            c["module"] = r.uniform(1.8, 2.5)
            c["defocus"] = r.uniform(max(4.0, 2 * c["module"]), 5.5)
    # a frame the whole symbol fits in at 1.8 px a module or more
    frames = [f for f, _ in CAMERA_FRAMES]

    def fit(frame):
        return 0.8 * min(frame) / (1.45 * max(rows, cols))
    while fit(c["frame"]) < 2.2 and c["frame"] != frames[-1]:
        c["frame"] = frames[frames.index(c["frame"]) + 1]
    c["module"] = max(1.8, min(c["module"], fit(c["frame"])))
    if c.get("zoom") and c["module"] / c["zoom"] < 1.45:
        del c["zoom"]
    return c


def range_tag(v, edges):
    """The bin of v among edges [(upper bound, name), ...]; the last name above them."""
    for hi, name in edges[:-1]:
        if v < hi:
            return name
    return edges[-1][1]


def camera_tags(c, fig, category, sym):
    turn = int(c["angle"] % 90 // 15) * 15
    tags = ["camera", "expect-fail" if category == "expect-fail" else
            "hard" if category.startswith("hard:") else
            "no-symbol" if category == "negative" else "normal",
            "frame:%dx%d" % tuple(c["frame"]), "scene:" + c["scene"]]
    if sym is not None:
        tags.append("module:" + range_tag(fig["module"], [(2.5, "1.8-2.5"), (3.5, "2.5-3.5"),
                                                          (5, "3.5-5"), (0, "5-8")]))
    tags += ["tilt:" + range_tag(c["tilt"], [(10, "0-10"), (20, "10-20"), (30, "20-30"),
                                             (0, "30-40")]),
             "angle:%d-%d" % (turn, turn + 15),
             "defocus:" + range_tag(c["defocus"], [(0.5, "0-0.5"), (1.5, "0.5-1.5"),
                                                   (2.5, "1.5-2.5"), (0, ">2.5")]),
             "motion:" + range_tag(c["motion"], [(1, "0-1"), (3, "1-3"), (0, "3-6")]),
             "noise:" + range_tag(c["noise"], [(5, "2-5"), (8, "5-8"), (0, "8-12")]),
             "light:" + c["light"], "paper:" + ("dark" if c["inverted"] else c["paper"]),
             "colour" if c["colour"] else "grey",
             "quiet:" + range_tag(c["quiet"], [(2, "1.5-2"), (0, "2-4")])]
    if c["format"] == "jpeg":
        tags.append("jpeg:" + range_tag(c["quality"], [(50, "30-50"), (70, "50-70"),
                                                       (0, "70-90")]))
    else:
        tags.append(c["format"])
    for key, tag in (("low_contrast", "low-contrast"), ("inverted", "inverted"),
                     ("glare", "glare"), ("shadow", "shadow"), ("barrel", "barrel"),
                     ("zoom", "zoom"), ("sharpen", "sharpen"), ("streak", "print-streak"),
                     ("ink_thin", "ink-thin"), ("ink_spread", "ink-spread"),
                     ("cropped", "cropped")):
        if c.get(key):
            tags.append(tag)
    if c["defocus"] > 2.5:
        tags.append("defocus-extreme")
    if category.startswith("hard:"):
        tags.append(category)
    if sym is not None:
        tags += ["enc:" + sym["encoder"], "version:" + sym["version"], "kind:" + sym["kind"]]
    return tags


def job_camera(job):
    data, fig = camera.draw(job)
    with open(os.path.join(job["outdir"], job["file"]), "wb") as f:
        f.write(data)
    c, sym = job["cond"], job["sym"]
    line = {"file": job["file"], "tags": camera_tags(c, fig, job["category"], sym)}
    if sym is not None:
        line["symbols"] = [{"name": sym["name"], "version": sym["version"],
                            "dataHex": sym["dataHex"], "header": sym["header"],
                            "corners": fig["corners"]}]
    else:
        line["symbols"] = []
        line["decoy"] = job["decoy"]
    line["params"] = {"module": fig["module"], "tilt": round(c["tilt"], 2),
                      "angle": round(c["angle"], 2), "defocus": round(c["defocus"], 2),
                      "motion": round(c["motion"], 2), "noise": round(c["noise"], 2),
                      "quality": c["quality"] if c["format"] == "jpeg" else None}
    for key in ("barrel", "glare", "shadow", "zoom", "sharpen", "ink_spread", "ink_thin",
                "streak"):
        if c.get(key):
            line["params"][key] = round(c[key], 3)
    return line


def camera_extras(rng, scene):
    p = {"tag": 0.05, "label": 0.3, "page": 0.5}[scene]
    if rng.random() >= p:
        return []
    m = other_code(rng, OTHER_2D)[1]
    return [] if m is None else [m.tolist()]


def camera_file(i, prefix, sym, c):
    ext = {"jpeg": "jpg", "png": "png", "bmp": "bmp"}[c["format"]]
    if sym is None:
        return "images/%s%03d.%s" % (prefix, i, ext)
    return "images/%s%03d_%s_%s_%s.%s" % (prefix, i, sym["encoder"][0], sym["version"],
                                          sym["kind"], ext)


def camera_jobs(outdir, seed, count):
    rng = random.Random(seed)
    syms = camera_symbols(random.Random(seed + 1), count)
    jobs = []
    for i, (rec, rows) in enumerate(syms):
        r = random.Random("%d/%d" % (seed, i))
        u = r.random()
        category = "hard:" + r.choice(HARD_KINDS) if u < 0.06 else \
            "expect-fail" if u < 0.12 else "normal"
        m = np.array(rows, dtype=bool)
        c = camera_cond(r, m.shape[0], m.shape[1], category)
        sym = dict(rec, name="cam%03d" % i)
        del sym["rows"]
        jobs.append({"kind": "camera", "cond": c, "category": category, "sym": sym,
                     "matrix": m.tolist(), "extras": camera_extras(r, c["scene"]),
                     "seed": rng.randrange(1 << 30), "outdir": outdir,
                     "file": camera_file(i, "cm", sym, c)})
    return jobs


def camera_neg_jobs(outdir, seed, count):
    """Photographs of the same kind with no Code One symbol: the scene alone, another 2D code,
    1D bars, a random module grid, or a Code One look-alike (the modules every symbol of a
    version shares, random modules elsewhere) where the symbol would be."""
    rng = random.Random(seed)
    structure = {}
    mrs = make_random_symbols
    # the shared modules of each version A-E, from 6 symbols of each by both encoders
    enc = [(("bwipp", "zint")[k % 2], v) for v in "ABCDE" for k in range(6)]
    r0 = random.Random(seed + 2)
    datas = [mrs.draw_run(r0, "text", r0.randint(1, mrs.DATA_CODEWORDS[v] // 2), e)
             for e, v in enc]
    for (e, v), (rows, err) in zip(enc, mrs.encode_all([(e, d, v) for (e, v), d in
                                                         zip(enc, datas)])):
        if rows is not None:
            structure.setdefault(v, []).append(np.array(rows, dtype=bool))
    shared = {v: (np.all(np.stack(ms) == ms[0], axis=0), ms[0]) for v, ms in structure.items()
              if len(ms) >= 3}
    jobs = []
    for i in range(count):
        r = random.Random("%d/%d" % (seed, i))
        decoy = pick_w(r, DECOYS)
        m = None
        name = decoy
        if decoy == "code":
            name, m = other_code(r, DECOY_CODES)
            name = "code:" + name
        elif decoy == "bars1d":
            m1 = zint_matrix(["-b", "20"], random_alnum(r, r.randint(4, 20)))
            if m1 is not None:
                m = np.repeat(m1[:1], r.randint(10, 40), axis=0)
        elif decoy == "grid":
            gh, gw = r.randint(12, 50), r.randint(12, 50)
            m = np.array([[r.random() < 0.5 for _ in range(gw)] for _ in range(gh)], dtype=bool)
        elif decoy == "lookalike":
            v = r.choice(sorted(shared))
            fixed, ref = shared[v]
            noise = np.array([[r.random() < 0.5 for _ in range(ref.shape[1])]
                              for _ in range(ref.shape[0])], dtype=bool)
            m = np.where(fixed, ref, noise)
            name = "lookalike:" + v
        if m is None:
            m = np.zeros((r.randint(16, 40), r.randint(16, 40)), dtype=bool)
            name = "none"
        c = camera_cond(r, m.shape[0], m.shape[1], "negative")
        jobs.append({"kind": "camera", "cond": c, "category": "negative", "sym": None,
                     "decoy": name, "matrix": m.tolist(),
                     "extras": camera_extras(r, c["scene"]),
                     "seed": rng.randrange(1 << 30), "outdir": outdir,
                     "file": camera_file(i, "cn", None, c)})
    return jobs


# ---------------------------------------------------------------------------------------------
# the sets


def pick(syms, per_version, rng, max_version="H"):
    out = []
    for v in VERSIONS:
        if v > max_version:
            break
        c = [s for s in syms if s["version"] == v]
        # zint's symbols first, so both encoders are in every sample
        z = [s for s in c if s["encoder"] == "zint"]
        b = [s for s in c if s["encoder"] != "zint"]
        rng.shuffle(b)
        out.extend((z[:1] + b)[:per_version])
    return out


def symentry(s):
    return {"name": s["name"], "version": s["version"], "dataHex": s["dataHex"],
            "header": s["header"]}


def jobs_grid(syms, angles, modules, cond_extra, outdir, seed, prefix, tagger=None):
    rng = random.Random(seed)
    jobs = []
    for s in syms:
        for mod in modules:
            for a in angles:
                cond = {"angle": a, "module": mod}
                cond.update(cond_extra(rng) if callable(cond_extra) else cond_extra)
                fname = "images/%s_%s_a%03d_m%s.png" % (prefix, s["name"], a,
                                                        ("%g" % mod).replace(".", "p"))
                jobs.append({"kind": "symbol", "name": s["name"], "sym": symentry(s),
                             "cond": cond, "outdir": outdir, "file": fname,
                             "phase": (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5)),
                             "seed": rng.randrange(1 << 30)})
    return jobs


def random_cond(rng):
    """The combined set's conditions, drawn from `rng` (a random.Random)."""
    cond = {"angle": round(rng.uniform(0, 360), 2), "module": round(rng.uniform(2, 6), 2)}
    if rng.random() < 0.6:
        cond["blur"] = round(rng.uniform(0.2, 1.0), 2)
    if rng.random() < 0.5:
        cond["noise"] = round(rng.uniform(2, 12), 1)
    if rng.random() < 0.5:
        cond["jpeg"] = rng.randint(40, 85)
    if rng.random() < 0.4:
        cond["light_kind"] = rng.choice(["gradient", "vignette", "both"])
        cond["light_low"] = round(rng.uniform(0.33, 0.6), 2)
    if rng.random() < 0.3:
        cond["inverted"] = True
    if rng.random() < 0.25:
        cond["dark"], cond["light"] = rng.choice([(90, 160), (70, 140), (100, 170), (60, 150)])
    return cond


def random_slant(rng):
    """A slant of 5 to 20 % on one of the four sides, drawn from `rng` (a random.Random)."""
    return {"slant": round(rng.uniform(0.05, 0.20), 3), "slant_side": rng.choice(SIDES)}


def random_printable(rng, n):
    alphabet = [chr(c) for c in range(0x20, 0x7F)]
    return "".join(rng.choice(alphabet) for _ in range(n))


def build_jobs(name, syms, outdir, seed, corpus):
    if name == "angles":
        sel = pick(syms, 5, random.Random(seed))
        return jobs_grid(sel, range(0, 360, 5), [4], {}, outdir, seed, "an")
    if name == "modules":
        sel = pick(syms, 3, random.Random(seed + 1))
        return jobs_grid(sel, [0, 10, 30, 45, 73], [2, 2.5, 3, 3.5, 4, 5, 6], {}, outdir,
                         seed + 1, "mo")
    if name == "inverted":
        sel = pick(syms, 2, random.Random(seed + 2))
        return jobs_grid(sel, [0, 30, 45, 90, 225], [3, 4, 5],
                         lambda r: {"inverted": True, "dark": r.choice([0, 20, 40]),
                                    "light": r.choice([200, 230, 255])},
                         outdir, seed + 2, "in")
    if name == "uneven":
        sel = pick(syms, 2, random.Random(seed + 3))
        kinds = ["gradient", "vignette", "both"]
        cnt = [0]

        def light(r):
            cnt[0] += 1
            return {"light_kind": kinds[cnt[0] % 3], "light_low": round(r.uniform(0.33, 0.55), 2)}
        return jobs_grid(sel, [0, 30, 45, 90, 225], [3, 4, 5], light, outdir, seed + 3, "un")
    if name == "lowcontrast":
        sel = pick(syms, 2, random.Random(seed + 4))
        pairs = [(90, 160), (70, 130), (110, 170), (100, 150)]
        cnt = [0]

        def contrast(r):
            cnt[0] += 1
            d, l = pairs[cnt[0] % 4]
            return {"dark": d, "light": l}
        return jobs_grid(sel, [0, 30, 45, 90, 225], [3, 4, 5], contrast, outdir, seed + 4, "lc")
    if name == "perspective":
        sel = pick(syms, 2, random.Random(seed + 500))
        return jobs_grid(sel, range(0, 360, 15), [3, 4, 5, 6], random_slant, outdir,
                         seed + 500, "pe")
    if name in ("combined", "combined-dm", "combined-slant", "combined-dm-slant"):
        rng = random.Random(seed + 5)
        jobs = []
        for i in range(400):
            cond = random_cond(rng)
            if name.endswith("-slant"):
                # drawn apart, so the other draws stay those of the set without slant; the
                # Data Matrix twin of an image gets the same slant
                srng = random.Random(seed + 7 + i)
                if srng.random() < 1 / 3:
                    cond.update(random_slant(srng))
            s = rng.choice(syms)
            phase = (rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5))
            extra = (rng.randrange(0, 40), rng.randrange(0, 40))
            nseed = rng.randrange(1 << 30)
            dseed = rng.randrange(1 << 30)
            job = {"kind": "symbol", "cond": cond, "outdir": outdir, "phase": phase,
                   "extra": extra, "seed": nseed}
            if name in ("combined", "combined-slant"):
                # keep G and H within about 1500 px
                size = max(load_pbm(os.path.join(corpus, "matrices", s["name"] + ".pbm")).shape)
                if size * cond["module"] * 1.42 > 1400:
                    cond["module"] = round(1400 / (size * 1.42), 2)
                job.update({"name": s["name"], "sym": symentry(s),
                            "file": "images/co%03d_%s.png" % (i, s["name"])})
            else:
                n = min(len(s["dataHex"]) // 2, 1500)
                data = random_printable(random.Random(dseed), max(1, n))
                m = None
                while m is None:
                    m = zint_matrix(["-b", "71", "--square"], data)
                    if m is None:
                        data = data[: max(1, len(data) * 3 // 4)]
                # zint's dump pads rows to whole nibbles; the DM symbol is square
                m = m[:, :m.shape[0]]
                size = m.shape[0]
                if size * cond["module"] * 1.42 > 1400:
                    cond["module"] = round(1400 / (size * 1.42), 2)
                job.update({"matrix": m.tolist(),
                            "sym": {"name": "dm%03d" % i, "version": "%dx%d" % m.shape,
                                    "dataHex": data.encode("ascii").hex(), "header": 0,
                                    "codeone": s["name"]},
                            "file": "images/dm%03d.png" % i})
            jobs.append(job)
        return jobs
    if name == "negatives":
        rng = random.Random(seed + 6)
        plan = ["noise"] * 450 + ["text"] * 500 + ["bars"] * 550 + ["barcode"] * 800 + \
            ["damaged"] * 700
        structure = structure_masks(syms, corpus)
        # damaged symbols fit a 600 px image: versions A-F
        small = [s for s in syms if s["version"] <= "F"]
        jobs = []
        for i, kind in enumerate(plan):
            job = {"kind": kind, "seed": rng.randrange(1 << 30), "outdir": outdir,
                   "file": "images/ng%04d_%s.png" % (i, kind), "which": i}
            if kind == "damaged":
                job["sym"] = symentry(rng.choice(small))
                job["structure_cache"] = {v: m for v, m in structure.items() if v <= "F"}
            jobs.append(job)
        return jobs
    if name == "camera":
        return camera_jobs(outdir, seed + 900, CAMERA_COUNT)
    if name == "camera-neg":
        return camera_neg_jobs(outdir, seed + 950, CAMERA_NEG_COUNT)
    raise SystemExit("unknown set " + name)


def structure_masks(syms, corpus):
    out = {}
    for v in VERSIONS:
        ms = [load_pbm(os.path.join(corpus, "matrices", s["name"] + ".pbm"))
              for s in syms if s["version"] == v]
        ms = [m for m in ms if m.shape == ms[0].shape]
        stack = np.stack(ms)
        out[v] = np.all(stack == stack[0], axis=0)
    return out


def run_job(job):
    if job["kind"] == "camera":
        return job_camera(job)
    if job["kind"] == "symbol":
        return job_symbol(job)
    return job_negative(job)


SETS = ["angles", "modules", "inverted", "uneven", "lowcontrast", "combined", "combined-dm",
        "negatives", "perspective", "combined-slant", "combined-dm-slant", "camera", "camera-neg"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("sets", nargs="*", default=SETS)
    ap.add_argument("--corpus", default="/work/shared/corpus")
    ap.add_argument("--out", default="/work/sets")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--limit", type=int, default=0)
    a = ap.parse_args()
    # the camera sets draw their own symbols
    syms = load_corpus(a.corpus) if set(a.sets) - {"camera", "camera-neg"} else []
    with Pool(min(8, a.jobs), initializer=init_worker, initargs=(a.corpus,)) as pool:
        for name in a.sets:
            outdir = os.path.join(a.out, name)
            os.makedirs(os.path.join(outdir, "images"), exist_ok=True)
            jobs = build_jobs(name, syms, outdir, a.seed, a.corpus)
            if a.limit and len(jobs) > a.limit:
                step = len(jobs) / a.limit
                jobs = [jobs[int(i * step)] for i in range(a.limit)]
            lines = pool.map(run_job, jobs, chunksize=4)
            with open(os.path.join(outdir, "manifest.jsonl"), "w") as f:
                for line in lines:
                    f.write(json.dumps(line) + "\n")
            print("%s: %d images in %s" % (name, len(lines), outdir), flush=True)


if __name__ == "__main__":
    main()
