"""Draws a photograph of a printed 2D symbol, for the camera sets of make_hard_sets.py.

The drawing follows the light from the print to the file:
    print      the module matrix and the label's other marks (text in TrueType fonts, rules,
               bars, boxes, 1D bars, other 2D codes, a coloured dot, a block of light-on-dark
               text) are drawn on a raster of whole pixels a module (4 to 16) in print space,
               the plane of the label, in module units; nothing but the symbol lies within
               `quiet` modules of it. Print defects act there: ink spread and thin ink move
               every ink edge out or in by `ink` modules (blur and a shifted threshold: a
               dilation or erosion with rounded corners), and a dead print-head dot leaves a
               white streak 0.12-0.35 modules wide along the print direction across the label
               and the symbol
    camera     a pinhole camera (horizontal field of view 55-75 degrees) sees the plane tilted
               by `tilt` degrees from square-on to the line of sight to the symbol, about a
               random axis (the far side smaller), the symbol turned by `angle` and
               centred anywhere in the frame at a distance that gives `module` pixels a
               module at its centre (the square root of a module's area there); barrel
               distortion pulls the frame's corners in by 3-12 % of the half diagonal
    scene      the label's paper (white, grey or coloured; dark with light print when
               inverted) over a surface (dark, grey, brown or light, with a faint texture);
               light falls as a gradient or a vignette and a soft shadow, and a glare blob
               (a highlight, 2-10 % of the symbol's area above half strength) adds light
               that washes paper and ink to near white
    sensor     lens blur (Gaussian), a defocus disk of radius `defocus` and a motion streak of
               length `motion` (pixels of the final frame) in one kernel; sensor noise of
               sigma `noise`, a colour tint (colour images), digital zoom (the frame taken at
               1/1.2-1/1.6 of its size and scaled up), sharpening (unsharp mask), then JPEG at
               `quality` or grey PNG/BMP
Every sample of the camera's frame is taken back to print space through the inverse of the
lens and the homography (2 x 2 samples a pixel, bilinear in a print raster blurred for the
sampling step), so module edges are grey and the far side of a tilted symbol is smaller.
"""
import io
import math
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_FILES = ["dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSansMono.ttf",
              "dejavu/DejaVuSerif.ttf", "dejavu/DejaVuSansCondensed.ttf",
              "liberation/LiberationSans-Regular.ttf", "liberation/LiberationMono-Regular.ttf",
              "liberation/LiberationSerif-Regular.ttf",
              "liberation/LiberationSansNarrow-Regular.ttf", "lato/Lato-Regular.ttf"]
FONTS = [p for p in ("/usr/share/fonts/truetype/" + f for f in FONT_FILES) if os.path.exists(p)]
_font_cache = {}

# reflectances (R, G, B) of the papers and surfaces
PAPER_COLOURS = [(0.92, 0.74, 0.78), (0.93, 0.89, 0.62), (0.93, 0.90, 0.79), (0.72, 0.82, 0.92),
                 (0.76, 0.89, 0.74), (0.82, 0.64, 0.44), (0.95, 0.80, 0.60)]
DARK_LABELS = [(0.10, 0.10, 0.11), (0.16, 0.16, 0.17), (0.08, 0.10, 0.22), (0.25, 0.07, 0.07),
               (0.06, 0.16, 0.09)]
SURFACES = [(0.06, 0.06, 0.07), (0.13, 0.13, 0.14), (0.30, 0.30, 0.31), (0.42, 0.42, 0.40),
            (0.36, 0.25, 0.15), (0.50, 0.36, 0.22), (0.66, 0.66, 0.65), (0.20, 0.22, 0.27)]
SPOT_COLOURS = [(0.85, 0.10, 0.08), (0.10, 0.25, 0.75), (0.10, 0.55, 0.20), (0.95, 0.55, 0.05)]
WORDS = ("LOT QTY P/N S/N EXP REF NO. FROM: TO: KG PCS MFG BATCH ITEM SHIP DATE CODE "
         "Lager Artikel Menge Charge serial item box").split()


def luminance(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def font(i, size):
    size = int(max(4, min(400, size)))
    key = (i, size)
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(FONTS[i], size) if FONTS else \
            ImageFont.load_default()
    return _font_cache[key]


# ---------------------------------------------------------------------------------------------
# filters


def box_gauss(img, sigma, axes=(0, 1)):
    """A Gaussian blur of `sigma` pixels as three box filters (running sums) an axis: the cost
    does not grow with sigma. Edges are extended."""
    if sigma < 0.3:
        return img
    out = img.astype(np.float32, copy=True)
    if sigma < 0.8:
        # three taps (a, 1 - 2a, a) of variance 2a
        a = np.float32(sigma * sigma / 2)
        for ax in axes:
            pad = [(0, 0)] * out.ndim
            pad[ax] = (1, 1)
            p = np.pad(out, pad, mode="edge")
            n = out.shape[ax]
            sl = [[slice(None)] * out.ndim for _ in range(3)]
            for k in range(3):
                sl[k][ax] = slice(k, k + n)
            out = a * (p[tuple(sl[0])] + p[tuple(sl[2])]) + (1 - 2 * a) * p[tuple(sl[1])]
        return out
    # three odd box widths whose variances (w^2 - 1) / 12 add up to nearly sigma^2
    wl = int(math.floor(math.sqrt(4 * sigma * sigma + 1)))
    wl -= 1 - wl % 2
    m = int(round((12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4 * wl - 4)))
    widths = [wl if i < m else wl + 2 for i in range(3)]
    for ax in axes:
        n = out.shape[ax]
        for w in widths:
            r = w // 2
            hi, lo = [slice(None)] * out.ndim, [slice(None)] * out.ndim
            hi[ax], lo[ax] = slice(w, w + n), slice(0, n)
            pad = [(0, 0)] * out.ndim
            pad[ax] = (r + 1, r)
            c = np.cumsum(np.pad(out, pad, mode="edge"), axis=ax, dtype=np.float32)
            out = (c[tuple(hi)] - c[tuple(lo)]) * np.float32(1.0 / w)
    return out


def blur_kernel(lens, defocus, motion, direction):
    """The camera's point spread: a Gaussian of sigma `lens`, a disk of radius `defocus` and a
    line of length `motion` at `direction` degrees, convolved; pixels, summing to 1."""
    k = int(math.ceil(3 * lens + defocus + motion / 2 + 2))
    n = 2 * k + 1
    ss = 5
    g = (np.arange(n * ss) + 0.5) / ss - n / 2
    xx, yy = np.meshgrid(g, g)
    r2 = xx * xx + yy * yy
    kern = np.exp(-0.5 * r2 / max(lens, 0.2) ** 2)
    if defocus > 0.3:
        disk = (r2 <= defocus * defocus).astype(np.float64)
        kern = np.real(np.fft.ifft2(np.fft.fft2(np.fft.ifftshift(kern)) * np.fft.fft2(disk)))
    kern = kern.reshape(n, ss, n, ss).sum(axis=(1, 3))
    if motion > 0.3:
        line = np.zeros((n, n))
        m = max(2, int(math.ceil(motion * 8)))
        t = np.linspace(-motion / 2, motion / 2, m)
        a = math.radians(direction)
        px, py = t * math.cos(a) + k, t * math.sin(a) + k
        x0, y0 = np.floor(px).astype(int), np.floor(py).astype(int)
        fx, fy = px - x0, py - y0
        for dx, dy, w in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)),
                          (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
            np.add.at(line, (np.clip(y0 + dy, 0, n - 1), np.clip(x0 + dx, 0, n - 1)), w)
        kern = np.real(np.fft.ifft2(np.fft.fft2(kern) * np.fft.fft2(np.fft.ifftshift(line))))
    kern = np.maximum(kern, 0)
    return kern / kern.sum()


def convolve(img, kern):
    """`img` (H x W or H x W x C) convolved with `kern` through the FFT, edges extended."""
    k = kern.shape[0] // 2
    pad = ((k, k), (k, k)) + (((0, 0),) if img.ndim == 3 else ())
    p = np.pad(img, pad, mode="edge")
    h, w = p.shape[:2]
    kp = np.zeros((h, w))
    kp[:kern.shape[0], :kern.shape[1]] = kern
    kp = np.roll(kp, (-k, -k), axis=(0, 1))
    kf = np.fft.rfft2(kp)
    if img.ndim == 3:
        out = np.fft.irfft2(np.fft.rfft2(p, axes=(0, 1)) * kf[:, :, None], s=(h, w), axes=(0, 1))
    else:
        out = np.fft.irfft2(np.fft.rfft2(p) * kf, s=(h, w))
    return out[k:h - k, k:w - k].astype(np.float32)


# ---------------------------------------------------------------------------------------------
# geometry


def rot_axis(axis, t):
    a = np.asarray(axis, dtype=np.float64)
    a = a / np.linalg.norm(a)
    x = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + math.sin(t) * x + (1 - math.cos(t)) * (x @ x)


class Camera:
    """The map from print space (modules, origin at the symbol's centre, y down) to the
    sensor's pixels: a homography, then barrel distortion about the frame's centre."""

    def __init__(self, ws, hs, hfov, cx, cy, tilt, axis, angle, module, barrel):
        self.ws, self.hs, self.k = ws, hs, barrel
        self.c = np.array([ws / 2, hs / 2])
        self.s = 0.5 * math.hypot(ws, hs)
        f = ws / (2 * math.tan(math.radians(hfov) / 2))
        kmat = np.array([[f, 0, ws / 2], [0, f, hs / 2], [0, 0, 1.0]])
        r = np.array([(cx - ws / 2) / f, (cy - hs / 2) / f, 1.0])
        r /= np.linalg.norm(r)
        # the rotation taking the optical axis to the ray through the symbol's centre
        ax = np.cross([0, 0, 1.0], r)
        view = np.eye(3) if np.linalg.norm(ax) < 1e-9 else \
            rot_axis(ax, math.acos(max(-1.0, min(1.0, r[2]))))
        a = math.radians(axis)
        rot = view @ rot_axis([math.cos(a), math.sin(a), 0], math.radians(tilt)) @ \
            rot_axis([0, 0, 1], math.radians(angle))
        self.h = kmat @ np.column_stack([rot[:, 0], rot[:, 1], r])
        # at distance 1 the symbol has m1 pixels a module; the scale goes as 1 / distance
        m1 = self.module_at(0.0, 0.0)
        self.h = kmat @ np.column_stack([rot[:, 0], rot[:, 1], r * (m1 / module)])
        self.hinv = np.linalg.inv(self.h)

    def project(self, x, y):
        """Print (x, y) to sensor pixels (undistorted, then through the lens)."""
        x, y = np.asarray(x, dtype=np.float64), np.asarray(y, dtype=np.float64)
        h = self.h
        den = h[2, 0] * x + h[2, 1] * y + h[2, 2]
        u = (h[0, 0] * x + h[0, 1] * y + h[0, 2]) / den
        v = (h[1, 0] * x + h[1, 1] * y + h[1, 2]) / den
        return self.distort(u, v)

    def distort(self, u, v):
        if not self.k:
            return u, v
        dx, dy = (u - self.c[0]) / self.s, (v - self.c[1]) / self.s
        ru = np.hypot(dx, dy)
        rd = ru.copy()
        for _ in range(8):  # Newton on rd (1 + k rd^2) = ru
            rd -= (rd * (1 + self.k * rd * rd) - ru) / (1 + 3 * self.k * rd * rd)
        f = np.where(ru > 1e-12, rd / np.maximum(ru, 1e-12), 1.0)
        return self.c[0] + dx * f * self.s, self.c[1] + dy * f * self.s

    def back(self, u, v):
        """Sensor pixels (as seen) to print (x, y)."""
        if self.k:
            dx, dy = (u - self.c[0]) / self.s, (v - self.c[1]) / self.s
            f = 1 + self.k * (dx * dx + dy * dy)
            u, v = self.c[0] + dx * f * self.s, self.c[1] + dy * f * self.s
        h = self.hinv
        den = h[2, 0] * u + h[2, 1] * v + h[2, 2]
        return (h[0, 0] * u + h[0, 1] * v + h[0, 2]) / den, \
            (h[1, 0] * u + h[1, 1] * v + h[1, 2]) / den

    def module_at(self, x, y):
        """Pixels a module at print (x, y): the square root of the map's local area scale."""
        e = 1e-3
        px, py = self.project([x - e, x + e, x, x], [y, y, y - e, y + e])
        ax, ay = px[1] - px[0], py[1] - py[0]
        bx, by = px[3] - px[2], py[3] - py[2]
        return math.sqrt(abs(ax * by - ay * bx)) / (2 * e)


# ---------------------------------------------------------------------------------------------
# print space


class Print:
    """The raster of print space: `r` pixels a module, covering x0 .. x0 + w / r and
    y0 .. y0 + h / r modules; ink 0..1 (uint8 0..255 while drawing) and a spot-colour layer."""

    def __init__(self, x0, y0, x1, y1, r):
        self.r = r
        self.x0, self.y0 = math.floor(x0), math.floor(y0)
        self.w = int(math.ceil((x1 - self.x0) * r)) + 1
        self.h = int(math.ceil((y1 - self.y0) * r)) + 1
        self.ink = Image.new("L", (self.w, self.h), 0)
        self.spot = None
        self.draw = ImageDraw.Draw(self.ink)

    def px(self, x, y):
        return (x - self.x0) * self.r, (y - self.y0) * self.r

    def visible(self, box):
        x0, y0, x1, y1 = box
        return x1 > self.x0 and y1 > self.y0 and x0 < self.x0 + self.w / self.r and \
            y0 < self.y0 + self.h / self.r

    def rect(self, box, fill=255):
        if not self.visible(box):
            return
        a, b = self.px(box[0], box[1])
        c, d = self.px(box[2], box[3])
        self.draw.rectangle([a, b, c - 1, d - 1], fill=fill)

    def outline(self, box, width):
        x0, y0, x1, y1 = box
        for b in ((x0, y0, x1, y0 + width), (x0, y1 - width, x1, y1), (x0, y0, x0 + width, y1),
                  (x1 - width, y0, x1, y1)):
            self.rect(b)

    def matrix(self, m, x, y, mw, mh, fill=255):
        """A boolean matrix, cells mw x mh modules, top-left at (x, y)."""
        rows, cols = m.shape
        box = (x, y, x + cols * mw, y + rows * mh)
        if not self.visible(box):
            return
        a, b = self.px(x, y)
        w = max(1, int(round(cols * mw * self.r)))
        h = max(1, int(round(rows * mh * self.r)))
        img = Image.fromarray((m * 255).astype(np.uint8), "L").resize((w, h), Image.NEAREST)
        self.ink.paste(fill, (int(round(a)), int(round(b))), img)

    def text(self, x, y, s, fi, height, fill=255):
        """Text with its cap height `height` modules; returns its box in modules."""
        f = font(fi, height * self.r / 0.72)
        a, b = self.px(x, y)
        l, t, rr, bb = self.draw.textbbox((a, b), s, font=f)
        box = (l / self.r + self.x0, t / self.r + self.y0, rr / self.r + self.x0,
               bb / self.r + self.y0)
        return box, (lambda: self.draw.text((a, b), s, font=f, fill=fill))

    def spot_layer(self):
        if self.spot is None:
            self.spot = Image.new("L", (self.w, self.h), 0)
        return ImageDraw.Draw(self.spot)


def char_width(i, size):
    """The mean advance of a character of font i at `size` (as font() takes it), pixels."""
    key = ("w", i, int(max(4, min(400, size))))
    if key not in _font_cache:
        sample = "LOT 4471 QTY Artikel 0815-AB serial item KG"
        _font_cache[key] = font(i, size).getlength(sample) / len(sample)
    return _font_cache[key]


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def random_word(g):
    u = g.random()
    if u < 0.25:
        return str(g.choice(WORDS))
    if u < 0.5:
        return "".join(str(d) for d in g.integers(0, 10, int(g.integers(2, 11))))
    if u < 0.7:
        return "".join(chr(c) for c in g.integers(65, 91, int(g.integers(2, 9))))
    if u < 0.85:
        w = "".join(chr(c) for c in g.integers(97, 123, int(g.integers(3, 10))))
        return w.capitalize() if g.random() < 0.4 else w
    return "%s%d-%s" % (chr(int(g.integers(65, 91))), int(g.integers(0, 100)),
                        "".join(chr(c) for c in g.integers(48, 91, 3) if c < 58 or c > 64))


def clutter(pr, g, label, keep, scene, extras, spot_colour):
    """The label's other marks, none within the keep-out box `keep` (modules)."""
    lx0, ly0, lx1, ly1 = label
    margin = {"tag": 0.4, "label": 1.0, "page": 3.0}[scene] + g.uniform(0, 1.5)
    blocked = [keep]

    def free(box):
        return all(not overlaps(box, b) for b in blocked) and box[0] >= lx0 + 0.2 and \
            box[2] <= lx1 - 0.2 and box[1] >= ly0 + 0.2 and box[3] <= ly1 - 0.2

    def place(w, h, tries=30):
        for _ in range(tries):
            x = g.uniform(lx0 + margin, max(lx0 + margin, lx1 - margin - w))
            y = g.uniform(ly0 + margin, max(ly0 + margin, ly1 - margin - h))
            box = (x, y, x + w, y + h)
            if free(box):
                return box
        return None

    # a border printed round a tag or label
    gap = min(keep[0] - lx0, lx1 - keep[2], keep[1] - ly0, ly1 - keep[3])
    if scene != "page" and gap > 0.6 and g.random() < 0.45:
        inset = g.uniform(0.15, min(0.8, gap - 0.45))
        wdt = g.uniform(0.1, min(0.4, gap - inset - 0.2))
        pr.outline((lx0 + inset, ly0 + inset, lx1 - inset, ly1 - inset), wdt)
        margin = max(margin, inset + wdt + 0.3)
    # other 2D codes and 1D bars
    for m in extras:
        m = np.array(m, dtype=bool)
        mod = g.uniform(0.35, 1.1)
        box = place(m.shape[1] * mod, m.shape[0] * mod)
        if box:
            pr.matrix(m, box[0], box[1], mod, mod)
            blocked.append((box[0] - 1, box[1] - 1, box[2] + 1, box[3] + 1))
    n1d = int(g.integers(0, {"tag": 2, "label": 3, "page": 4}[scene]))
    for _ in range(n1d):
        bars = []
        while len(bars) < int(g.integers(30, 90)):
            bars += [True] * int(g.integers(1, 4)) + [False] * int(g.integers(1, 4))
        m = np.array([bars], dtype=bool)
        wb = g.uniform(0.12, 0.35)
        hb = g.uniform(2, 8)
        box = place(len(bars) * wb, hb)
        if box:
            pr.matrix(m, box[0], box[1], wb, hb)
            blocked.append((box[0] - 0.5, box[1] - 0.5, box[2] + 0.5, box[3] + 0.5))
    # solid bars and boxes
    for _ in range(int(g.integers(0, 3 if scene != "tag" else 2))):
        horiz = g.random() < 0.6
        w = g.uniform(5, max(6, (lx1 - lx0) * 0.9)) if horiz else g.uniform(0.4, 2.5)
        h = g.uniform(0.4, 2.5) if horiz else g.uniform(5, max(6, (ly1 - ly0) * 0.9))
        box = place(w, h)
        if box:
            pr.rect(box)
            blocked.append(box)
    for _ in range(int(g.integers(0, 3))):
        box = place(g.uniform(2, 12), g.uniform(1.5, 6))
        if box:
            pr.outline(box, g.uniform(0.1, 0.3))
            blocked.append(box)
    if spot_colour is not None and g.random() < 0.6:
        rad = g.uniform(0.8, 3)
        box = place(2 * rad, 2 * rad)
        if box:
            a, b = pr.px(box[0], box[1])
            c, d = pr.px(box[2], box[3])
            pr.spot_layer().ellipse([a, b, c, d], fill=255)
            blocked.append(box)
    # a block of light text on ink
    if scene != "tag" and g.random() < 0.35:
        h = g.uniform(1.0, 2.2)
        box = place(g.uniform(8, 25), h + 0.8)
        if box:
            pr.rect(box)
            fi = int(g.integers(len(FONTS) or 1))
            x = box[0] + 0.4
            while x < box[2] - 1:
                tb, drawit = pr.text(x, box[1] + 0.4, random_word(g), fi, h, fill=0)
                if tb[2] > box[2]:
                    break
                drawit()
                x = tb[2] + h * 0.6
            blocked.append(box)
    # lines of text and rules fill the rest, a line in pieces where it meets a blocked box
    y = ly0 + margin
    pitch_lo, pitch_hi = {"tag": (0.9, 2.2), "label": (0.8, 2.0), "page": (0.7, 1.6)}[scene]
    density = g.uniform(*{"tag": (0.5, 1.0), "label": (0.7, 1.0), "page": (0.4, 0.9)}[scene])
    while y < ly1 - margin:
        if g.random() < 0.08:
            wdt = g.uniform(0.1, 0.5)
            if pr.visible((lx0, y, lx1, y + wdt)):
                for a, b in free_spans(lx0 + margin, lx1 - margin, y, y + wdt, blocked, 0.5):
                    pr.rect((a, y, b, y + wdt))
            y += wdt + g.uniform(0.5, 1.5)
            continue
        h = g.uniform(pitch_lo, pitch_hi) * (3 if g.random() < 0.04 else 1)
        if y + 1.7 * h > ly1 - margin:
            break
        if g.random() > density or not pr.visible((lx0, y, lx1, y + 1.7 * h)):
            y += 1.45 * h
            continue
        fi = int(g.integers(len(FONTS) or 1))
        start = lx0 + margin + g.uniform(0, 4)
        stop = lx1 - margin - g.uniform(0, (lx1 - lx0) * 0.4)
        per_char = char_width(fi, h * pr.r / 0.72) / pr.r
        for a, b in free_spans(start, stop, y, y + 1.7 * h, blocked, 0.3):
            words, n = [], 0
            while True:
                w = random_word(g)
                if (n + len(w)) * per_char > b - a:
                    break
                words.append(w)
                n += len(w) + 1
            while words:
                tb, drawit = pr.text(a, y, " ".join(words), fi, h)
                if tb[2] <= b:
                    drawit()
                    break
                # keep the share of the words that fits by the width measured
                fits = int(len(words) * (b - a) / max(1e-6, tb[2] - a))
                words = words[:min(len(words) - 1, fits)]
        y += 1.45 * h + g.uniform(0, 0.6) * h


def free_spans(x0, x1, y0, y1, blocked, gap):
    """The parts of [x0, x1] that no box of `blocked` reaching into [y0, y1] covers, `gap`
    away from them."""
    spans = [(x0, x1)]
    for b in blocked:
        if b[1] - gap < y1 and y0 < b[3] + gap:
            out = []
            for a, c in spans:
                if b[0] - gap > a:
                    out.append((a, min(c, b[0] - gap)))
                if b[2] + gap < c:
                    out.append((max(a, b[2] + gap), c))
            spans = [(a, c) for a, c in out if c - a > 0.5]
    return spans


def soft_threshold(ink, sigma_px, t):
    """Blurs `ink` (0..1) by sigma_px and cuts it at level t with an edge a pixel wide: the
    ink edges move by sigma times the normal quantile of 1 - t (out for t < 0.5, in for
    t > 0.5)."""
    b = box_gauss(ink, sigma_px)
    return np.clip((b - t) * (sigma_px * 2.5066) + 0.5, 0, 1).astype(np.float32)


def sample(raster, fx, fy):
    """Bilinear samples of `raster` at fractional pixel positions (pixel centres at +0.5);
    0 outside."""
    h, w = raster.shape
    fx, fy = fx - 0.5, fy - 0.5
    x0, y0 = np.floor(fx), np.floor(fy)
    ax, ay = (fx - x0).astype(np.float32), (fy - y0).astype(np.float32)
    x0, y0 = x0.astype(np.int64), y0.astype(np.int64)
    pad = np.zeros((h + 2, w + 2), dtype=np.float32)
    pad[1:-1, 1:-1] = raster
    xi = np.clip(x0 + 1, 0, w + 1)
    xj = np.clip(x0 + 2, 0, w + 1)
    yi = np.clip(y0 + 1, 0, h + 1)
    yj = np.clip(y0 + 2, 0, h + 1)
    top = pad[yi, xi] * (1 - ax) + pad[yi, xj] * ax
    bot = pad[yj, xi] * (1 - ax) + pad[yj, xj] * ax
    return top * (1 - ay) + bot * ay


# ---------------------------------------------------------------------------------------------
# the photograph


def place_camera(c, g, ws, hs, rows, cols, m_s, zoom):
    """The camera with the symbol's centre where c asks (in the frame, or cut by its edge);
    the symbol is made smaller until it fits when it must."""
    for shrink in range(12):
        # not below 1.8 px a module in the final frame while a few tries remain
        m = m_s * 0.92 ** shrink
        if shrink < 9:
            m = max(m, min(m_s, 1.8 / zoom))
        ext = 0.5 * math.hypot(rows, cols) * m
        for attempt in range(10):
            if c.get("cropped"):
                # the centre within a tenth of the symbol's size of a frame edge: a third or
                # more of the symbol out of the frame
                side = int(g.integers(4))
                off = g.uniform(-0.08, 0.12) * max(rows, cols) * m
                cx = g.uniform(0.3, 0.7) * ws
                cy = g.uniform(0.3, 0.7) * hs
                if side == 0:
                    cx = off
                elif side == 1:
                    cx = ws - off
                elif side == 2:
                    cy = off
                else:
                    cy = hs - off
            else:
                mx, my = min(ext + 2 * m, ws / 2), min(ext + 2 * m, hs / 2)
                cx, cy = g.uniform(mx, ws - mx), g.uniform(my, hs - my)
            cam = Camera(ws, hs, c["hfov"], cx, cy, c["tilt"], c["tilt_axis"], c["angle"], m,
                         c.get("barrel", 0.0))
            px, py = cam.project([-cols / 2, cols / 2, cols / 2, -cols / 2],
                                 [-rows / 2, -rows / 2, rows / 2, rows / 2])
            q = 1.5 * m
            inside = (px.min() > q and py.min() > q and px.max() < ws - q and
                      py.max() < hs - q)
            if c.get("cropped") or inside:
                return cam, m
    return cam, m


def draw(job):
    """Draws the photograph job['cond'] describes of job['matrix'] (the symbol, or on a
    negative what lies in its place), job['extras'] (other codes on the label) and job['seed']
    (the pixel-level draws). Returns the file's bytes and the figures: the module measured at
    the symbol's centre, the symbol's four outer corners in the frame (top-left, top-right,
    bottom-right, bottom-left of the matrix; pixel (i, j) covers [i, i+1) x [j, j+1)) and the
    print raster's pixels a module."""
    c = job["cond"]
    g = np.random.default_rng(job["seed"])
    m = np.array(job["matrix"], dtype=bool)
    rows, cols = m.shape
    W, H = c["frame"]
    z = c.get("zoom", 1.0)
    ws, hs = int(round(W / z)), int(round(H / z))
    sx, sy = W / ws, H / hs
    cam, m_s = place_camera(c, g, ws, hs, rows, cols, c["module"] / z, z)
    colour = c["colour"]

    # --- the label in print space (modules, the symbol's centre at 0, 0)
    q = c["quiet"]
    keep = (-cols / 2 - q, -rows / 2 - q, cols / 2 + q, rows / 2 + q)
    size = max(rows, cols)
    scene = c["scene"]
    if scene == "tag":
        ext = [g.uniform(0.4, 2.5) for _ in range(4)]
        for k in g.choice(4, int(g.integers(1, 3)), replace=False):
            ext[k] = g.uniform(2.5, 0.35 * size + 4)
    elif scene == "label":
        ext = [g.uniform(1, 0.25 * size + 2) for _ in range(4)]
        for k in g.choice(4, int(g.integers(1, 3)), replace=False):
            ext[k] = g.uniform(0.5, 2.0) * size + 6
    else:
        fw = ws / m_s
        pw = g.uniform(0.8, 1.8) * max(fw, 2.5 * size)
        ph = pw * 1.414 * (1 if g.random() < 0.6 else 1 / 2.0)
        ex = g.uniform(2, max(2.5, pw - (keep[2] - keep[0]) - 2))
        ey = g.uniform(2, max(2.5, ph - (keep[3] - keep[1]) - 2))
        ext = [ex, ey, max(2.0, pw - (keep[2] - keep[0]) - ex),
               max(2.0, ph - (keep[3] - keep[1]) - ey)]
    label = (keep[0] - ext[0], keep[1] - ext[1], keep[2] + ext[2], keep[3] + ext[3])

    # the part of the frame the label covers, and the part of print space the frame sees
    n = 48
    t = np.linspace(0, 1, n)
    bx = np.concatenate([label[0] + t * (label[2] - label[0]), np.full(n, label[2]),
                         label[2] - t * (label[2] - label[0]), np.full(n, label[0])])
    by = np.concatenate([np.full(n, label[1]), label[1] + t * (label[3] - label[1]),
                         np.full(n, label[3]), label[3] - t * (label[3] - label[1])])
    hh = cam.h
    den = hh[2, 0] * bx + hh[2, 1] * by + hh[2, 2]
    if den.min() <= 1e-9:
        fx0, fy0, fx1, fy1 = 0, 0, ws, hs
    else:
        ux, uy = cam.project(bx, by)
        fx0 = max(0, int(math.floor(ux.min())) - 2)
        fy0 = max(0, int(math.floor(uy.min())) - 2)
        fx1 = min(ws, int(math.ceil(ux.max())) + 2)
        fy1 = min(hs, int(math.ceil(uy.max())) + 2)
    fbx = np.concatenate([fx0 + t * (fx1 - fx0), np.full(n, fx1), fx0 + t * (fx1 - fx0),
                          np.full(n, fx0)])
    fby = np.concatenate([np.full(n, fy0), fy0 + t * (fy1 - fy0), np.full(n, fy1),
                          fy0 + t * (fy1 - fy0)])
    vx, vy = cam.back(fbx, fby)
    vis = (max(label[0], vx.min()) - 1, max(label[1], vy.min()) - 1,
           min(label[2], vx.max()) + 1, min(label[3], vy.max()) + 1)
    visible = fx1 > fx0 and fy1 > fy0 and vis[2] > vis[0] and vis[3] > vis[1]

    # print raster: about 1.5 raster pixels a sensor pixel at the symbol, 4 to 16 a module
    r = int(min(16, max(4, math.ceil(1.5 * m_s))))
    if visible:
        while r > 3 and (vis[2] - vis[0]) * (vis[3] - vis[1]) * r * r > 12e6:
            r -= 1
        pr = Print(*vis, r)
    else:
        pr = Print(-1, -1, 1, 1, r)
    spot_colour = SPOT_COLOURS[int(g.integers(len(SPOT_COLOURS)))] if scene != "tag" or \
        g.random() < 0.3 else None
    if visible:
        clutter(pr, g, label, keep, scene, job.get("extras", []), spot_colour)
    # the symbol
    ink = np.asarray(pr.ink, dtype=np.float32) / 255
    ox, oy = pr.px(-cols / 2, -rows / 2)
    ox, oy = int(round(ox)), int(round(oy))
    big = np.repeat(np.repeat(m, r, axis=0), r, axis=1)
    ya, yb = max(0, oy), min(pr.h, oy + rows * r)
    xa, xb = max(0, ox), min(pr.w, ox + cols * r)
    if ya < yb and xa < xb:
        ink[ya:yb, xa:xb] = np.maximum(ink[ya:yb, xa:xb], big[ya - oy:yb - oy, xa - ox:xb - ox])
    # print defects
    if c.get("ink_spread") or c.get("ink_thin"):
        d = c.get("ink_spread") or c.get("ink_thin")
        s_mod = 0.6 * d + 0.05
        tt = 0.5 * math.erfc(d / s_mod / math.sqrt(2))  # the fraction beyond d of the blur
        ink = soft_threshold(ink, s_mod * r, tt if c.get("ink_spread") else 1 - tt)
    if c.get("streak"):
        # a dead dot of the print head: no ink along the print direction, through the symbol
        wdt = c["streak"] * r
        vertical = c["streak_vertical"]
        span = cols if vertical else rows
        at = g.uniform(0.15, 0.85) * span - span / 2
        a, b = pr.px(at, at)
        p0 = (a if vertical else b) - wdt / 2
        idx = np.arange(pr.w if vertical else pr.h) + 0.5
        cover = np.clip(np.minimum(idx - p0, p0 + wdt - idx) + 0.5, 0, 1).astype(np.float32)
        cover = np.clip(cover * min(1.0, wdt), 0, 1)
        if vertical:
            ink *= 1 - cover[None, :]
        else:
            ink *= 1 - cover[:, None]
    spot = np.asarray(pr.spot, dtype=np.float32) / 255 if pr.spot is not None else None
    # blurred for the sampling step (2 samples a sensor pixel)
    pre = 0.3 * r / m_s
    if pre > 0.5:
        ink = box_gauss(ink, pre)
        if spot is not None:
            spot = box_gauss(spot, pre)

    # --- colours (reflectances)
    if c["inverted"]:
        paper = np.array(DARK_LABELS[int(g.integers(len(DARK_LABELS)))])
        inkc = np.full(3, g.uniform(0.72, 0.9)) * (1 - 0.05 * g.random(3))
        if c["low_contrast"]:
            inkc = paper + (inkc - paper) * g.uniform(0.35, 0.55)
    else:
        if c["paper"] == "white":
            paper = np.full(3, g.uniform(0.83, 0.93)) * (1 - 0.04 * g.random(3))
        elif c["paper"] == "grey":
            paper = np.full(3, g.uniform(0.55, 0.72)) * (1 - 0.03 * g.random(3))
        else:
            paper = np.array(PAPER_COLOURS[int(g.integers(len(PAPER_COLOURS)))]) * \
                g.uniform(0.85, 1.0)
        inkc = np.array([0.05, 0.05, 0.06]) * g.uniform(0.6, 1.6) if g.random() < 0.8 else \
            np.array([0.06, 0.07, 0.16])
        if c["low_contrast"]:
            # faded ink: a third to a half of the paper's light
            inkc = paper * g.uniform(0.4, 0.58)
    surface = np.array(SURFACES[int(g.integers(len(SURFACES)))]) * g.uniform(0.8, 1.15)
    spotc = np.array(spot_colour) if spot_colour is not None else paper
    if not colour:
        paper, inkc, surface, spotc = (np.array([luminance(v)]) for v in
                                       (paper, inkc, surface, spotc))
    nch = len(paper)

    # --- the frame: the surface, then the label over it
    low = Image.fromarray(g.random((6, 8)).astype(np.float32), "F").resize((ws, hs),
                                                                           Image.BICUBIC)
    tex = 1 + g.uniform(0.03, 0.10) * (np.asarray(low) - 0.5)
    img = np.empty((hs, ws, nch), dtype=np.float32)
    img[:] = surface[None, None, :] * tex[:, :, None]
    if visible:
        band = max(1, 400000 // max(1, fx1 - fx0))
        xs = np.arange(fx0, fx1, dtype=np.float64)
        for y0 in range(fy0, fy1, band):
            y1 = min(fy1, y0 + band)
            acc = np.zeros((y1 - y0, fx1 - fx0, nch), dtype=np.float32)
            macc = np.zeros((y1 - y0, fx1 - fx0), dtype=np.float32)
            ys = np.arange(y0, y1, dtype=np.float64)
            for ddx in (0.25, 0.75):
                for ddy in (0.25, 0.75):
                    X, Y = cam.back(xs[None, :] + ddx, ys[:, None] + ddy)
                    inside = ((X >= label[0]) & (X <= label[2]) & (Y >= label[1]) &
                              (Y <= label[3])).astype(np.float32)
                    rx, ry = pr.px(X, Y)
                    cov = sample(ink, rx, ry)
                    refl = np.broadcast_to(paper, cov.shape + (nch,)).astype(np.float32)
                    if spot is not None:
                        sp = sample(spot, rx, ry)[:, :, None]
                        refl = refl + (spotc - refl) * sp
                    refl = refl + (inkc - refl) * cov[:, :, None]
                    acc += refl * inside[:, :, None]
                    macc += inside
            sl = img[y0:y1, fx0:fx1]
            sl *= (1 - macc / 4)[:, :, None]
            sl += acc / 4

    # --- light: gradient or vignette, shadow, exposure, glare
    yy, xx = np.mgrid[0:hs, 0:ws].astype(np.float32)
    light = np.ones((hs, ws), dtype=np.float32)
    lo = c.get("light_low", 1.0)
    if c["light"] == "gradient":
        a = g.uniform(0, 2 * math.pi)
        p = xx * math.cos(a) + yy * math.sin(a)
        p = (p - p.min()) / max(1e-6, float(p.max() - p.min()))
        light *= 1 - (1 - lo) * p
    elif c["light"] == "vignette":
        ox_, oy_ = ws * g.uniform(0.4, 0.6), hs * g.uniform(0.4, 0.6)
        d2 = (xx - ox_) ** 2 + (yy - oy_) ** 2
        light *= 1 - (1 - lo) * d2 / d2.max()
    corners = np.array(cam.project([-cols / 2, cols / 2, cols / 2, -cols / 2],
                                   [-rows / 2, -rows / 2, rows / 2, rows / 2])).T
    ccx, ccy = cam.project(0.0, 0.0)
    if c.get("shadow"):
        # the soft edge of a shadow (straight or round); half of them through the symbol
        depth = c["shadow"]
        soft = g.uniform(3, 40) / z
        if g.random() < 0.5:
            ex, ey = float(ccx) + g.uniform(-0.4, 0.4) * size * m_s, \
                float(ccy) + g.uniform(-0.4, 0.4) * size * m_s
        else:
            ex, ey = g.uniform(0, ws), g.uniform(0, hs)
        a = g.uniform(0, 2 * math.pi)
        if g.random() < 0.5:
            sd = (xx - ex) * math.cos(a) + (yy - ey) * math.sin(a)
        else:
            rad = g.uniform(0.3, 1.2) * max(ws, hs)
            ocx, ocy = ex + rad * math.cos(a), ey + rad * math.sin(a)
            sd = rad - np.hypot(xx - ocx, yy - ocy)
        light *= 1 - depth / (1 + np.exp(-np.clip(sd / soft, -30, 30)))
    bright = float(np.max(inkc) if c["inverted"] else np.max(paper))
    lc = float(light[int(np.clip(ccy, 0, hs - 1)), int(np.clip(ccx, 0, ws - 1))])
    expo = g.uniform(190, 245) / max(0.05, bright * lc)
    expo = min(expo, 255 / max(0.05, bright * 0.75))
    img *= (light * expo)[:, :, None]
    if colour:
        img *= (1 + g.uniform(-0.12, 0.12, 3)).astype(np.float32)[None, None, :]
    if c.get("glare"):
        # a highlight on the symbol, c["glare"] of its area above half strength
        px_, py_ = corners[:, 0], corners[:, 1]
        area = 0.5 * abs(np.dot(px_, np.roll(py_, 1)) - np.dot(py_, np.roll(px_, 1)))
        rh = math.sqrt(c["glare"] * area / math.pi)
        gx, gy = cam.project(g.uniform(-0.4, 0.4) * cols, g.uniform(-0.4, 0.4) * rows)
        asp = g.uniform(1, 2.2)
        a = g.uniform(0, math.pi)
        du = ((xx - gx) * math.cos(a) + (yy - gy) * math.sin(a)) / (rh * math.sqrt(asp))
        dv = (-(xx - gx) * math.sin(a) + (yy - gy) * math.cos(a)) * math.sqrt(asp) / rh
        q2 = du * du + dv * dv
        spotl = g.uniform(0.85, 1.4) * 255 * np.exp2(-q2 ** 1.5) + \
            g.uniform(0.08, 0.25) * 255 * np.exp(-q2 / 8)
        img += spotl[:, :, None]

    # --- lens, sensor
    kern = blur_kernel(c["lens"] / z, c["defocus"] / z, c["motion"] / z, c["motion_dir"])
    img = convolve(img, kern)
    img = np.minimum(img, 255)  # the sensor saturates
    if colour:
        # partly shared by the channels (as after demosaicing); sigma `noise` in each
        img += g.normal(0, c["noise"] * 0.8, img.shape).astype(np.float32)
        img += g.normal(0, c["noise"] * 0.6, (hs, ws, 1)).astype(np.float32)
    else:
        img += g.normal(0, c["noise"], img.shape).astype(np.float32)
    if z != 1.0:
        img = np.stack([np.asarray(Image.fromarray(np.ascontiguousarray(img[:, :, k]), "F")
                                   .resize((W, H), Image.BICUBIC)) for k in range(nch)],
                       axis=2)
    if c.get("sharpen"):
        s_ = c["sharpen"]
        img = img + s_ * (img - box_gauss(img, g.uniform(0.8, 1.6), axes=(0, 1)))
    out = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    out = out[:, :, 0] if nch == 1 else out

    buf = io.BytesIO()
    pil = Image.fromarray(out, "L" if nch == 1 else "RGB")
    if c["format"] == "jpeg":
        pil.save(buf, "JPEG", quality=int(c["quality"]))
    elif c["format"] == "png":
        pil.save(buf, "PNG", compress_level=3)
    else:
        pil.save(buf, "BMP")
    fig = {"module": round(cam.module_at(0, 0) * math.sqrt(sx * sy), 3),
           "corners": [[round(float(x) * sx, 2), round(float(y) * sy, 2)] for x, y in corners],
           "raster": r}
    return buf.getvalue(), fig
