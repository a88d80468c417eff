// The worker form in node (a worker thread): the same symbols as a read on this thread, the
// same errors, buffers transferred when asked, and reads after terminate refused.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createCodeOneWorker, readCodeOne } from '../../lib/index.js';
import { canvas, paint, pixels, zintMatrix } from '../support/symbols.mjs';

const page = canvas(700, 240);
['worker one', 'worker two'].forEach((text, i) => paint(page, zintMatrix(text), 40 + 340 * i, 50, 5));

test('a worker reads what this thread reads, in order, errors included', async () => {
    const worker = createCodeOneWorker();
    try {
        const here = await readCodeOne(pixels(page, 'rgba'), { maxSymbols: 0 });
        assert.equal(here.length, 2);
        // Several reads in flight at once answer each its own.
        const [a, b, c] = await Promise.all([
            worker.read(pixels(page, 'rgba'), { maxSymbols: 0 }),
            worker.read(pixels(page, 'grey'), { maxSymbols: 1 }),
            worker.read(pixels(page, 'bgra'), { maxSymbols: 0, region: { left: 350 } }),
        ]);
        assert.deepEqual(a.map((s) => ({ ...s, bytes: [...s.bytes] })), here.map((s) => ({ ...s, bytes: [...s.bytes] })));
        assert.equal(b.length, 1);
        assert.deepEqual(c.map((s) => s.text), ['worker two']);
        assert.ok(a[0].bytes instanceof Uint8Array);

        await assert.rejects(worker.read({ data: new Uint8Array(3), width: 2, height: 2, format: 'grey' }), RangeError);
        await assert.rejects(worker.read({ data: 'pixels', width: 2, height: 2 }), TypeError);
        await assert.rejects(worker.read(pixels(page), { passes: ['sideways'] }), RangeError);
        // readCodeOne off this thread, through a worker of one's own or the shared one.
        assert.equal((await readCodeOne(pixels(page), { worker })).length, 1);
        assert.equal((await readCodeOne(pixels(page), { worker: true, maxSymbols: 0 })).length, 2);
    } finally {
        await worker.terminate();
    }
    await assert.rejects(worker.read(pixels(page)), /terminated/);
});

test('transfer: true moves the pixels to the worker', async () => {
    const worker = createCodeOneWorker();
    try {
        const kept = pixels(page, 'rgba');
        await worker.read(kept);
        assert.equal(kept.data.length, page.width * page.height * 4, 'copied: still here');
        const moved = pixels(page, 'rgba');
        const [symbol] = await worker.read(moved, { transfer: true });
        assert.equal(symbol.text, 'worker one');
        assert.equal(moved.data.length, 0, 'transferred: detached here');
    } finally {
        await worker.terminate();
    }
});
