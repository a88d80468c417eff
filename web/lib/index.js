// codeone: reading Code One symbols in browsers and in node.
//
//   readCodeOne(input, options?)      the symbols of one image, on this thread or a worker's
//   createCodeOneWorker(options?)     a Web Worker (in node a worker thread) that reads
//   scanCamera(video, onSymbols, options?)   reads a playing video's frames in a worker
import { checkPixels, loadCodeOne, PASS_NAMES, readOptions, setWasmSource, defaultWasmUrl } from './core.js';
import { drawableSize, isBlob, isDrawable, pixelsOf } from './pixels.js';

export { loadCodeOne, PASS_NAMES, setWasmSource, defaultWasmUrl };

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

/** Reads the Code One symbols of `input`: ImageData, {data, width, height, format?}
 * ('rgba', 'bgra' or 'grey'), a Blob or File, an ImageBitmap, a canvas, an image or video
 * element or a VideoFrame. Options: maxSymbols (1; 0 or Infinity for every symbol), passes
 * ('all', 'none', or names), region ({left, top, width, height}), worker (true: on a shared
 * worker, or a worker of createCodeOneWorker), wasm (where the module is loaded from). */
export async function readCodeOne(input, options = {}) {
    const checked = readOptions(options);
    if (options.worker) {
        const worker = options.worker === true ? sharedWorker(options) : options.worker;
        return worker.read(input, options);
    }
    const pixels = checkPixels(await pixelsOf(input));
    const module = await loadCodeOne(options.wasm);
    return module.read(pixels, checked);
}

// ---- Workers ------------------------------------------------------------------------------

let shared;
function sharedWorker(options) {
    if (!shared) shared = createCodeOneWorker({ wasm: options.wasm });
    return shared;
}

const errorTypes = { TypeError, RangeError };

/** A worker that reads: read(input, options) as readCodeOne, off this thread; terminate().
 * Options: wasm (where the worker loads the module from), workerUrl (the worker's script).
 * {data} pixels are copied to the worker unless read's options say transfer: true (the
 * buffer then moves there, and is detached here); bitmaps and video frames made here from
 * canvases and video are transferred. */
export function createCodeOneWorker(options = {}) {
    const url = options.workerUrl ? new URL(String(options.workerUrl), import.meta.url) : new URL('./worker.js', import.meta.url);
    const wasm = options.wasm === undefined ? undefined : wasmForWorker(options.wasm);
    const pending = new Map();
    let next = 1;
    let closed = false;

    let port = null;
    const settle = (message) => {
        const job = pending.get(message.id);
        if (!job) return;
        pending.delete(message.id);
        if (pending.size === 0 && port) port.idle();
        if (message.error) {
            const Type = errorTypes[message.error.name] || Error;
            job.reject(new Type(message.error.message));
        } else {
            job.resolve(message.symbols);
        }
    };
    const failAll = (error) => {
        for (const job of pending.values()) job.reject(error);
        pending.clear();
    };

    const started = (async () => {
        if (typeof Worker === 'function' && !isNode) {
            const worker = new Worker(url, { type: 'module' });
            worker.onmessage = (event) => settle(event.data);
            worker.onerror = (event) => failAll(new Error(`codeone: the worker failed: ${event.message || 'error'}`));
            return { post: (message, transfer) => worker.postMessage(message, transfer), end: () => worker.terminate(), idle() {} };
        }
        const [{ Worker: NodeWorker }, { fileURLToPath }] = await Promise.all([import('node:worker_threads'), import('node:url')]);
        const worker = new NodeWorker(fileURLToPath(url));
        worker.on('message', settle);
        worker.on('error', (error) => failAll(error));
        // The thread keeps node running only while it has images to read.
        worker.unref();
        return {
            post(message, transfer) {
                worker.ref();
                worker.postMessage(message, transfer);
            },
            end: () => worker.terminate(),
            idle: () => worker.unref(),
        };
    })();

    return {
        async read(input, readOpts = {}) {
            if (closed) throw new Error('codeone: the worker was terminated');
            readOptions(readOpts); // bad options are refused here, before anything is sent
            const { message, transfer } = await workerInput(input, readOpts);
            port = await started;
            return new Promise((resolve, reject) => {
                const id = next++;
                pending.set(id, { resolve, reject });
                const { maxSymbols, passes, region } = readOpts;
                try {
                    port.post({ id, input: message, options: { maxSymbols, passes: passesToSend(passes), region }, wasm }, transfer);
                } catch (error) {
                    pending.delete(id);
                    reject(new TypeError(`codeone: the image cannot be sent to the worker (${error.message})`));
                }
            });
        },
        async terminate() {
            closed = true;
            failAll(new Error('codeone: the worker was terminated'));
            const port = await started.catch(() => null);
            if (port) await port.end();
        },
    };
}

function wasmForWorker(source) {
    if (source instanceof URL) return source.href;
    if (typeof source === 'string') return new URL(source, typeof location === 'object' ? location.href : import.meta.url).href;
    return source; // bytes and compiled modules are cloned to the worker
}

function passesToSend(passes) {
    if (passes === undefined || typeof passes === 'string') return passes;
    return [...passes];
}

// What is posted for an input, and what is transferred with it.
async function workerInput(input, options) {
    if (isBlob(input)) return { message: input, transfer: [] };
    const transferable = (name) => typeof globalThis[name] === 'function' && input instanceof globalThis[name];
    if (transferable('ImageBitmap') || transferable('VideoFrame')) {
        return { message: input, transfer: options.transfer ? [input] : [] };
    }
    if (isDrawable(input)) {
        // Canvases, images and video elements stay here: a bitmap of them goes.
        drawableSize(input);
        const bitmap = await createImageBitmap(input);
        return { message: bitmap, transfer: [bitmap] };
    }
    if (input === null || typeof input !== 'object') throw new TypeError('codeone: the image must be an object');
    const { data, width, height, format } = input;
    const message = { data, width, height, format };
    const buffer = data instanceof ArrayBuffer ? data : ArrayBuffer.isView(data) ? data.buffer : null;
    return { message, transfer: options.transfer && buffer ? [buffer] : [] };
}

// ---- Camera -------------------------------------------------------------------------------

/** Reads the frames of a playing video (a getUserMedia stream's, say) in a worker and calls
 * onSymbols(symbols, frame) with each frame's symbols ({width, height, time} of the frame).
 * One frame at most is being read at a time; frames that come meanwhile are skipped. Frames
 * are taken with requestVideoFrameCallback where the browser has it, else once an animation
 * frame. Options: those of readCodeOne, worker (one of createCodeOneWorker, kept running at
 * stop), onError(error). Returns {stop()}: no frame is read after it, and its promise ends
 * once the frame being read is done and a worker made here is terminated. */
export function scanCamera(video, onSymbols, options = {}) {
    if (typeof onSymbols !== 'function') throw new TypeError('codeone: onSymbols must be a function');
    if (typeof HTMLVideoElement !== 'function' || !(video instanceof HTMLVideoElement)) {
        throw new TypeError('codeone: scanCamera reads a video element');
    }
    readOptions(options);
    const own = !options.worker;
    const worker = options.worker || createCodeOneWorker({ wasm: options.wasm });
    const readOpts = { maxSymbols: options.maxSymbols, passes: options.passes, region: options.region };
    const frameCallback = typeof video.requestVideoFrameCallback === 'function';
    let stopped = false;
    let handle = 0;
    let reading = null;

    const schedule = () => {
        if (stopped) return;
        handle = frameCallback ? video.requestVideoFrameCallback(onFrame) : requestAnimationFrame(onFrame);
    };
    const onFrame = () => {
        if (stopped) return;
        if (reading || video.readyState < 2 || !video.videoWidth) {
            schedule();
            return;
        }
        reading = readFrame().finally(() => {
            reading = null;
            schedule();
        });
    };
    const readFrame = async () => {
        const frame = { width: video.videoWidth, height: video.videoHeight, time: video.currentTime };
        try {
            const bitmap = await createImageBitmap(video);
            if (stopped) {
                bitmap.close();
                return;
            }
            const symbols = await worker.read(bitmap, { ...readOpts, transfer: true });
            if (!stopped) onSymbols(symbols, frame);
        } catch (error) {
            if (stopped) return;
            if (options.onError) options.onError(error);
            else console.error(error);
        }
    };
    schedule();

    return {
        async stop() {
            if (stopped) return;
            stopped = true;
            if (frameCallback) video.cancelVideoFrameCallback(handle);
            else cancelAnimationFrame(handle);
            if (reading) await reading;
            if (own) await worker.terminate();
        },
    };
}
