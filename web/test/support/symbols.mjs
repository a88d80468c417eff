// Test material: Code One symbols made by zint (a public encoder, used as a black box) and
// drawn into grey, RGBA and BGRA pixels, upright or turned, on pages and frames.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** The module matrix zint makes of `data` (a string or bytes): {columns, rows, dark}, dark[r *
 * columns + c] 1 for a dark module. `version` 1..8 forces versions A..H. */
export function zintMatrix(data, { version } = {}) {
    const dir = mkdtempSync(join(tmpdir(), 'codeone-zint-'));
    try {
        const file = join(dir, 'symbol.bmp');
        const input = join(dir, 'data.bin');
        const bytes = typeof data === 'string' ? Buffer.from(data, 'utf8') : Buffer.from(data);
        execFileSync('sh', ['-c', 'cat > "$1"', 'sh', input], { input: bytes });
        const args = ['-b', '141', '--binary', '-i', input, '--filetype=bmp', '--scale=0.5', '--whitesp=0', '--vwhitesp=0', '-o', file];
        if (version) args.push(`--vers=${version}`);
        execFileSync('zint', args, { stdio: ['ignore', 'ignore', 'inherit'] });
        return matrixOfBmp(readFileSync(file));
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

// A 1-bit BMP of one pixel a module, as zint writes it.
function matrixOfBmp(b) {
    const offset = b.readUInt32LE(10);
    const columns = b.readInt32LE(18);
    const height = b.readInt32LE(22);
    const rows = Math.abs(height);
    if (b.readUInt16LE(28) !== 1) throw new Error('zint wrote a BMP of more than 1 bit a pixel');
    const paletteFirstDark = b.readUInt8(54) < 128; // palette entry 0's blue
    const stride = Math.ceil(columns / 32) * 4;
    const dark = new Uint8Array(columns * rows);
    for (let r = 0; r < rows; ++r) {
        const row = offset + (height > 0 ? rows - 1 - r : r) * stride;
        for (let c = 0; c < columns; ++c) {
            const bit = (b[row + (c >> 3)] >> (7 - (c & 7))) & 1;
            dark[r * columns + c] = bit ^ (paletteFirstDark ? 1 : 0);
        }
    }
    return { columns, rows, dark };
}

/** A grey canvas: 255 light. */
export function canvas(width, height, level = 255) {
    return { width, height, grey: new Uint8Array(width * height).fill(level) };
}

/** Paints `matrix` upright with its top left module at (left, top), `module` pixels a module. */
export function paint(target, matrix, left, top, module, level = 0) {
    for (let r = 0; r < matrix.rows; ++r) {
        for (let c = 0; c < matrix.columns; ++c) {
            if (!matrix.dark[r * matrix.columns + c]) continue;
            for (let y = top + r * module; y < top + (r + 1) * module; ++y) {
                if (y < 0 || y >= target.height) continue;
                const x0 = Math.max(0, left + c * module), x1 = Math.min(target.width, left + (c + 1) * module);
                if (x1 > x0) target.grey.fill(level, y * target.width + x0, y * target.width + x1);
            }
        }
    }
    return target;
}

/** Paints `matrix` centred on (cx, cy), `module` pixels a module, turned `degrees` counter-
 * clockwise as the image is seen, each pixel the mean of 3 x 3 samples. */
export function paintTurned(target, matrix, cx, cy, module, degrees, { dark = 0, light = 255 } = {}) {
    const a = (degrees * Math.PI) / 180;
    const cos = Math.cos(a), sin = Math.sin(a);
    const halfW = (matrix.columns * module) / 2, halfH = (matrix.rows * module) / 2;
    const reach = Math.ceil(Math.hypot(halfW, halfH)) + 2;
    for (let y = Math.max(0, Math.floor(cy - reach)); y < Math.min(target.height, cy + reach); ++y) {
        for (let x = Math.max(0, Math.floor(cx - reach)); x < Math.min(target.width, cx + reach); ++x) {
            let darkSamples = 0;
            for (let sy = 0; sy < 3; ++sy) {
                for (let sx = 0; sx < 3; ++sx) {
                    const dx = x + (sx + 0.5) / 3 - cx, dy = y + (sy + 0.5) / 3 - cy;
                    // Into the symbol's frame: turned back clockwise (y runs down).
                    const u = dx * cos - dy * sin + halfW, v = dx * sin + dy * cos + halfH;
                    const c = Math.floor(u / module), r = Math.floor(v / module);
                    if (c >= 0 && r >= 0 && c < matrix.columns && r < matrix.rows && matrix.dark[r * matrix.columns + c]) ++darkSamples;
                }
            }
            if (darkSamples) {
                const level = light + ((dark - light) * darkSamples) / 9;
                target.grey[y * target.width + x] = Math.round(level);
            }
        }
    }
    return target;
}

/** A symbol alone with a quiet zone of `quiet` modules, as a grey canvas. */
export function symbolImage(matrix, { module = 4, quiet = 4 } = {}) {
    const c = canvas((matrix.columns + 2 * quiet) * module, (matrix.rows + 2 * quiet) * module);
    return paint(c, matrix, quiet * module, quiet * module, module);
}

/** The canvas's pixels for readCodeOne: 'grey', or 'rgba' / 'bgra' with dark and light
 * colours ([r, g, b]) and alpha (a number, or a function of x, y and the level). */
export function pixels(c, format = 'grey', { dark = [0, 0, 0], light = [255, 255, 255], alpha = 255 } = {}) {
    if (format === 'grey') return { data: c.grey.slice(), width: c.width, height: c.height, format };
    const data = new Uint8ClampedArray(c.width * c.height * 4);
    const red = format === 'rgba' ? 0 : 2, blue = 2 - red;
    for (let y = 0, i = 0; y < c.height; ++y) {
        for (let x = 0; x < c.width; ++x, ++i) {
            const v = c.grey[i] / 255;
            const p = 4 * i;
            data[p + red] = dark[0] + (light[0] - dark[0]) * v;
            data[p + 1] = dark[1] + (light[1] - dark[1]) * v;
            data[p + blue] = dark[2] + (light[2] - dark[2]) * v;
            data[p + 3] = typeof alpha === 'function' ? alpha(x, y, c.grey[i]) : alpha;
        }
    }
    return { data, width: c.width, height: c.height, format };
}

/** The A4 page at 300 dpi of the page benchmarks, with `matrix` at (400, 600), 6 pixels a
 * module. */
export function a4Page(matrix) {
    return paint(canvas(2480, 3508), matrix, 400, 600, 6);
}

/** A 1-bit-deep 8-bit grey PNG of the canvas (filter 0 rows, deflated). */
export async function pngOf(c) {
    const { deflateSync, crc32 } = await import('node:zlib').then((z) => ({ deflateSync: z.deflateSync, crc32: z.crc32 }));
    const crc = crc32 || crcTable;
    const raw = Buffer.alloc((c.width + 1) * c.height);
    for (let y = 0; y < c.height; ++y) Buffer.from(c.grey.buffer, c.grey.byteOffset + y * c.width, c.width).copy(raw, y * (c.width + 1) + 1);
    const chunk = (type, body) => {
        const head = Buffer.alloc(8);
        head.writeUInt32BE(body.length, 0);
        head.write(type, 4, 'latin1');
        const tail = Buffer.alloc(4);
        tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), body])) >>> 0, 0);
        return Buffer.concat([head, body, tail]);
    };
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(c.width, 0);
    ihdr.writeUInt32BE(c.height, 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 0; // grey
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
        chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// CRC-32 of PNG chunks, for node versions whose zlib has no crc32.
let table;
function crcTable(bytes) {
    if (!table) {
        table = new Uint32Array(256);
        for (let n = 0; n < 256; ++n) {
            let c = n;
            for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
            table[n] = c >>> 0;
        }
    }
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

/** The RGBA pixels of a PNG of 8-bit RGB or RGBA, not interlaced (as a browser's screenshots
 * are): {width, height, data}. */
export async function decodePng(png) {
    const { inflateSync } = await import('node:zlib');
    let at = 8, width = 0, height = 0, channels = 0;
    const idat = [];
    while (at < png.length) {
        const length = png.readUInt32BE(at);
        const type = png.toString('latin1', at + 4, at + 8);
        const body = png.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[12] !== 0) throw new Error('decodePng: 8-bit, non-interlaced images only');
            channels = { 2: 3, 6: 4 }[body[9]];
            if (!channels) throw new Error(`decodePng: colour type ${body[9]}`);
        } else if (type === 'IDAT') {
            idat.push(body);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(idat));
    const stride = width * channels;
    const out = new Uint8Array(width * height * 4);
    let previous = new Uint8Array(stride);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? line[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
            let add = 0;
            if (filter === 1) add = a;
            else if (filter === 2) add = b;
            else if (filter === 3) add = (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            line[i] = (line[i] + add) & 255;
        }
        for (let x = 0; x < width; ++x) {
            out.set(line.subarray(x * channels, x * channels + 3), 4 * (y * width + x));
            out[4 * (y * width + x) + 3] = channels === 4 ? line[x * channels + 3] : 255;
        }
        previous = line;
    }
    return { width, height, data: out };
}
