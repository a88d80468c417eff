// The worker of createCodeOneWorker: reads each image it is sent with the module, loaded once,
// and answers {id, symbols} or {id, error: {name, message}}. A module worker in browsers, a
// worker thread in node.
import { loadCodeOne, checkPixels, readOptions } from './core.js';
import { pixelsOf } from './pixels.js';

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';
const port = isNode ? (await import('node:worker_threads')).parentPort : self;

async function answer(message) {
    const { id, input, options, wasm } = message;
    try {
        const checked = readOptions(options);
        const pixels = checkPixels(await pixelsOf(input));
        if (typeof input?.close === 'function') input.close(); // a bitmap or frame sent here
        const module = await loadCodeOne(wasm);
        port.postMessage({ id, symbols: module.read(pixels, checked) });
    } catch (error) {
        port.postMessage({ id, error: { name: error?.name || 'Error', message: error?.message || String(error) } });
    }
}

if (isNode) port.on('message', answer);
else port.onmessage = (event) => answer(event.data);
