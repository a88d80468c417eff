// Every kind of input readCodeOne takes in a browser, on this thread and on a worker: ImageData,
// a canvas, an OffscreenCanvas, an ImageBitmap, an image element, a VideoFrame, a Blob; and the
// browser's bad inputs (a Blob that is no image, an empty canvas) refused with a TypeError or
// RangeError.
import assert from 'node:assert/strict';
import { dirname, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, pageErrors } from '../support/browser.mjs';
import { serve } from '../support/server.mjs';
import { pixels, pngOf, symbolImage, zintMatrix } from '../support/symbols.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

test('every input kind of a page reads, on this thread and on a worker', { timeout: 120000 }, async () => {
    const symbol = symbolImage(zintMatrix('Any input'), { module: 4 });
    const rgba = pixels(symbol, 'rgba');
    const png = await pngOf(symbol);
    const server = await serve({ '/': web });
    const browser = await launch();
    try {
        const page = await browser.context.newPage();
        const errors = pageErrors(page);
        await page.goto(`${server.url}/demo/`);
        const result = await page.evaluate(async ({ rgba, png }) => {
            const { readCodeOne } = await import('/lib/index.js');
            const imageData = new ImageData(Uint8ClampedArray.from(rgba.data), rgba.width, rgba.height);
            const canvas = document.createElement('canvas');
            canvas.width = rgba.width;
            canvas.height = rgba.height;
            canvas.getContext('2d').putImageData(imageData, 0, 0);
            const offscreen = new OffscreenCanvas(rgba.width, rgba.height);
            offscreen.getContext('2d').putImageData(imageData, 0, 0);
            const blob = new Blob([Uint8Array.from(png)], { type: 'image/png' });
            const image = new Image();
            image.src = URL.createObjectURL(blob);
            await image.decode();
            const inputs = {
                imageData: () => imageData,
                canvas: () => canvas,
                offscreen: () => offscreen,
                bitmap: () => createImageBitmap(canvas),
                image: () => image,
                videoFrame: () => new VideoFrame(canvas, { timestamp: 0 }),
                blob: () => blob,
            };
            const texts = {};
            for (const [name, make] of Object.entries(inputs)) {
                for (const worker of [false, true]) {
                    const input = await make();
                    const symbols = await readCodeOne(input, { worker });
                    texts[`${name}${worker ? ' on a worker' : ''}`] = symbols.map((s) => s.text).join();
                    if (name === 'videoFrame' && !worker) input.close();
                }
            }
            const refusals = {};
            const empty = document.createElement('canvas');
            empty.width = 0;
            const bad = {
                'a Blob that is no image': () => new Blob(['not an image'], { type: 'image/png' }),
                'an empty canvas': () => empty,
                'a number': () => 42,
            };
            for (const [name, make] of Object.entries(bad)) {
                for (const worker of [false, true]) {
                    try {
                        await readCodeOne(make(), { worker });
                        refusals[`${name}${worker ? ' on a worker' : ''}`] = 'read';
                    } catch (error) {
                        refusals[`${name}${worker ? ' on a worker' : ''}`] = error.constructor.name;
                    }
                }
            }
            return { texts, refusals };
        }, { rgba: { ...rgba, data: [...rgba.data] }, png: [...png] });
        for (const [name, text] of Object.entries(result.texts)) assert.equal(text, 'Any input', name);
        assert.equal(Object.keys(result.texts).length, 14);
        assert.deepEqual(result.refusals, {
            'a Blob that is no image': 'TypeError',
            'a Blob that is no image on a worker': 'TypeError',
            'an empty canvas': 'RangeError',
            'an empty canvas on a worker': 'RangeError',
            'a number': 'TypeError',
            'a number on a worker': 'TypeError',
        });
        assert.deepEqual(errors, []);
    } finally {
        await browser.close();
        await server.close();
    }
});
