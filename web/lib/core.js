// The WebAssembly module: found beside this file (or where the caller says), instantiated
// without any generated glue, and called through the entry points of src/codeone_web.c.

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

export const PASS_NAMES = Object.freeze(['inverted', 'threshold', 'rotated', 'enlarged', 'perspective']);
const PASS_BITS = { inverted: 1, threshold: 2, rotated: 4, enlarged: 8, perspective: 16 };
const ALL_PASSES = 31;
const VERSIONS = 'ABCDEFGH';
const FORMATS = { grey: { bits: 8, code: 1, bytes: 1 }, rgba: { bits: 32, code: 2, bytes: 4 }, bgra: { bits: 32, code: 3, bytes: 4 } };
const STATUS_NOT_FOUND = 48;
const INT32_MAX = 2147483647;

let wasmSource; // a URL, bytes or a compiled module set by setWasmSource
let loading; // the promise of the module, once asked for

/** Where the module is loaded from: a URL (or its string), the module's bytes or a compiled
 * WebAssembly.Module. Takes effect for loads after it; the module already loaded stays. */
export function setWasmSource(source) {
    wasmSource = source;
    loading = undefined;
}

export function defaultWasmUrl() {
    return new URL('./codeone.wasm', import.meta.url);
}

async function compile(source) {
    if (source instanceof WebAssembly.Module) return source;
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
    // Relative URLs are the page's (or the worker's), as a fetch of them would be.
    const base = typeof location === 'object' && location?.href ? location.href : import.meta.url;
    const url = source === undefined ? defaultWasmUrl() : new URL(String(source), base);
    if (url.protocol === 'file:' && isNode) {
        const [{ readFile }, { fileURLToPath }] = await Promise.all([import('node:fs/promises'), import('node:url')]);
        return WebAssembly.compile(await readFile(fileURLToPath(url)));
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`codeone: cannot load ${url}: ${response.status} ${response.statusText}`);
    if (typeof WebAssembly.compileStreaming === 'function' &&
        (response.headers.get('content-type') || '').startsWith('application/wasm')) {
        return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
}

// Modules loaded from other sources than the default one: by URL, and by the bytes or
// compiled module given.
const byUrl = new Map();
const byObject = new WeakMap();

/** The module, loaded and instantiated once per source: `source` as setWasmSource takes it, by
 * default the one setWasmSource set, else codeone.wasm beside this file. */
export function loadCodeOne(source = wasmSource) {
    if (source === wasmSource) {
        if (!loading) {
            const promise = compile(source).then(instantiate);
            loading = promise;
            // A failed load is tried again at the next call.
            promise.catch(() => { if (loading === promise) loading = undefined; });
        }
        return loading;
    }
    const isObject = typeof source === 'object' && source !== null && !(source instanceof URL);
    const cache = isObject ? byObject : byUrl;
    const key = isObject ? source : String(source);
    let promise = cache.get(key);
    if (!promise) {
        promise = compile(source).then(instantiate);
        cache.set(key, promise);
        promise.catch(() => { if (cache.get(key) === promise) cache.delete(key); });
    }
    return promise;
}

async function instantiate(module) {
    let instance;
    const imports = {
        env: { emscripten_notify_memory_growth() {} },
        wasi_snapshot_preview1: {
            proc_exit(code) { throw new Error(`codeone: the module stopped (exit ${code})`); },
        },
    };
    instance = await WebAssembly.instantiate(module, imports);
    instance.exports._initialize();
    return new CodeOneModule(instance.exports);
}

// UTF-8 when the bytes are valid UTF-8, else each byte as its Latin-1 character (as the
// command-line reader's JSON and the Python module give text).
const utf8 = new TextDecoder('utf-8', { fatal: true });
function textOf(bytes) {
    try {
        return utf8.decode(bytes);
    } catch {
        let text = '';
        for (let i = 0; i < bytes.length; i += 4096) text += String.fromCharCode(...bytes.subarray(i, i + 4096));
        return text;
    }
}

function passNames(bits) {
    if (bits === 0) return ['plain'];
    return PASS_NAMES.filter((name) => (bits & PASS_BITS[name]) !== 0);
}

// ---- Options ------------------------------------------------------------------------------

function integer(value, name, least, most) {
    if (typeof value !== 'number') throw new TypeError(`codeone: ${name} must be a number, not ${typeof value}`);
    if (!Number.isInteger(value) || value < least || value > most) {
        throw new RangeError(`codeone: ${name} must be a whole number from ${least} to ${most}, not ${value}`);
    }
    return value;
}

/** The options of a read as the module takes them: most symbols, pass bits and region. */
export function readOptions(options = {}) {
    if (options === null || typeof options !== 'object') throw new TypeError('codeone: options must be an object');
    let maxSymbols = 1;
    if (options.maxSymbols !== undefined) {
        const m = options.maxSymbols;
        if (m === Infinity || m === 0) maxSymbols = INT32_MAX;
        else maxSymbols = integer(m, 'maxSymbols', 0, INT32_MAX);
    }
    let passes = ALL_PASSES;
    if (options.passes !== undefined) passes = passBits(options.passes);
    const region = [0, 0, 0, 0];
    if (options.region !== undefined && options.region !== null) {
        const r = options.region;
        if (typeof r !== 'object') throw new TypeError('codeone: region must be {left, top, width, height}');
        ['left', 'top', 'width', 'height'].forEach((key, i) => {
            region[i] = r[key] === undefined ? 0 : integer(r[key], `region.${key}`, 0, INT32_MAX);
        });
    }
    return { maxSymbols, passes, region };
}

function passBits(passes) {
    if (typeof passes === 'string') {
        if (passes === 'all') return ALL_PASSES;
        if (passes === 'none' || passes === '') return 0;
        passes = passes.split(',').map((name) => name.trim());
    }
    if (passes === null || typeof passes !== 'object' || typeof passes[Symbol.iterator] !== 'function') {
        throw new TypeError("codeone: passes must be 'all', 'none', names joined by commas or a list of names");
    }
    let bits = 0;
    for (const name of passes) {
        if (typeof name !== 'string') throw new TypeError('codeone: pass names must be strings');
        if (name === 'all') bits |= ALL_PASSES;
        else if (PASS_BITS[name]) bits |= PASS_BITS[name];
        else throw new RangeError(`codeone: no pass named '${name}' (passes: ${PASS_NAMES.join(', ')}, all, none)`);
    }
    return bits;
}

// ---- Pixels -------------------------------------------------------------------------------

/** Checks `{data, width, height, format?}` pixels: rows one after another, 1 byte a pixel for
 * 'grey', 4 for 'rgba' and 'bgra'; without a format, data of width * height bytes are grey
 * levels, others RGBA. Returns them with their format and bytes. */
export function checkPixels(pixels) {
    if (pixels === null || typeof pixels !== 'object') throw new TypeError('codeone: the image must be an object');
    const { width, height } = pixels;
    let data = pixels.data;
    if (data instanceof ArrayBuffer) data = new Uint8Array(data);
    if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray)) {
        throw new TypeError('codeone: image data must be a Uint8Array, Uint8ClampedArray or ArrayBuffer' +
            (data === undefined ? ' (the image has no data)' : ''));
    }
    integer(width, 'width', 1, 1 << 30);
    integer(height, 'height', 1, 1 << 30);
    let format = pixels.format;
    if (format === undefined) format = data.length === width * height ? 'grey' : 'rgba';
    if (format === 'gray') format = 'grey';
    if (typeof format !== 'string') throw new TypeError("codeone: format must be 'rgba', 'bgra' or 'grey'");
    const f = FORMATS[format];
    if (!f) throw new RangeError(`codeone: format must be 'rgba', 'bgra' or 'grey', not '${format}'`);
    const bytes = width * height * f.bytes;
    if (bytes > 2 ** 31) throw new RangeError(`codeone: a ${width} x ${height} image is too large (more than 2 GiB)`);
    if (data.length < bytes && !pixels.sized) {
        throw new RangeError(`codeone: the data hold ${data.length} bytes, a ${width} x ${height} ${format} image needs ${bytes}`);
    }
    return { data, width, height, format, bytes };
}

// ---- The module ---------------------------------------------------------------------------

export class CodeOneModule {
    constructor(exports) {
        this.exports = exports;
        this.memory = exports.memory;
    }

    /** Bytes of the module's memory. */
    get memoryBytes() {
        return this.memory.buffer.byteLength;
    }

    /** The library's version: major in the high 16 bits, build in the low 16. */
    get version() {
        return this.exports.codeone_web_version() >>> 0;
    }

    /** Reads checked pixels (checkPixels) with options (readOptions); returns the symbols. The
     * pixels are copied into the module's input buffer, where the read may paint over them. */
    read(pixels, options) {
        const view = this.input(pixels.width, pixels.height, pixels.format);
        view.set(pixels.data.length === pixels.bytes ? pixels.data : pixels.data.subarray(0, pixels.bytes));
        return this.readAt(pixels, options, true);
    }

    /** The module's input buffer as the bytes of a width x height image of `format` ('rgba',
     * 'bgra' or 'grey'), rows one after another: pixels written there are read by readInput
     * without a copy. The view holds until the module's memory grows (a read may grow it): ask
     * for it again before each read. */
    input(width, height, format = 'rgba') {
        const pixels = checkPixels({ data: new Uint8Array(0), width, height, format, sized: true });
        const at = this.exports.codeone_web_input(pixels.bytes);
        if (!at) throw new RangeError(`codeone: no memory for a ${width} x ${height} image`);
        return new Uint8Array(this.memory.buffer, at, pixels.bytes);
    }

    /** Reads the image in the input buffer (see input), leaving its pixels as they are. */
    readInput(width, height, format = 'rgba', options = {}) {
        const pixels = checkPixels({ data: new Uint8Array(0), width, height, format, sized: true });
        // A buffer smaller than the image is grown first (its bytes are then not the caller's,
        // but the read stays inside it).
        if (!this.exports.codeone_web_input(pixels.bytes)) throw new RangeError(`codeone: no memory for a ${width} x ${height} image`);
        return this.readAt(pixels, readOptions(options), false);
    }

    readAt(pixels, options, inPlace) {
        const ex = this.exports;
        const f = FORMATS[pixels.format];
        const request = new Int32Array(this.memory.buffer, ex.codeone_web_request(), 12);
        request.set([pixels.width, pixels.height, pixels.width * f.bytes, f.bits, f.code,
            options.maxSymbols, options.passes, ...options.region, inPlace ? 1 : 0]);
        const status = ex.codeone_web_read();
        if (status !== 0 && status !== STATUS_NOT_FOUND) throw statusError(status, pixels);
        const symbols = [];
        const count = ex.codeone_web_result_count();
        for (let i = 0; i < count; ++i) symbols.push(this.symbolAt(ex.codeone_web_result(i)));
        return symbols;
    }

    symbolAt(at) {
        const view = new DataView(this.memory.buffer, at);
        const int = (offset) => view.getInt32(offset, true);
        const length = int(16);
        const bytes = new Uint8Array(this.memory.buffer, at + 80, length).slice();
        const versionIndex = view.getUint8(8);
        const corners = [];
        for (let k = 0; k < 4; ++k) corners.push({ x: int(40 + 8 * k), y: int(44 + 8 * k) });
        return {
            text: textOf(bytes),
            bytes,
            version: VERSIONS[versionIndex - 3],
            versionIndex,
            margin: view.getUint8(9),
            header: int(12),
            box: { left: int(20), top: int(24), width: int(28), height: int(32) },
            corners,
            angle: int(72) / 100,
            pass: passNames(int(76)),
        };
    }

    /** Gives back the memory held for the input and the last results. */
    release() {
        this.exports.codeone_web_release();
    }
}

function statusError(status, pixels) {
    switch (status) {
        case 44:
        case 45:
            return new RangeError(`codeone: the region's ${status === 44 ? 'left' : 'top'} edge lies outside the ${pixels.width} x ${pixels.height} image`);
        case 92:
            return new RangeError(`codeone: not enough memory to read a ${pixels.width} x ${pixels.height} image`);
        default:
            return new Error(`codeone: the read was refused (status ${status})`);
    }
}
