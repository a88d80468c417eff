// The module in node: the pixel formats, the options, the errors and its memory over many reads,
// on symbols zint makes when the tests run.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { loadCodeOne, PASS_NAMES, readCodeOne } from '../../lib/index.js';
import { a4Page, canvas, paint, paintTurned, pixels, symbolImage, zintMatrix } from '../support/symbols.mjs';

const hello = zintMatrix('Hello, web');
const image = symbolImage(hello, { module: 4, quiet: 4 });

function sameSymbol(a, b) {
    assert.deepEqual({ ...a, bytes: [...a.bytes] }, { ...b, bytes: [...b.bytes] });
}

test('grey, RGBA and BGRA pixels of a zint symbol read what zint was given, alike', async () => {
    const [grey] = await readCodeOne(pixels(image, 'grey'));
    assert.equal(grey.text, 'Hello, web');
    assert.deepEqual([...grey.bytes], [...Buffer.from('Hello, web')]);
    assert.equal(grey.version, 'A');
    assert.equal(grey.versionIndex, 3);
    assert.equal(grey.margin, 100);
    assert.deepEqual(grey.pass, ['plain']);
    assert.equal(grey.angle, 0);
    // The symbol's corners, as drawn: its matrix from (16, 16), 4 pixels a module; top left,
    // top right, bottom right, bottom left, within a module.
    const drawn = [[16, 16], [16 + 4 * hello.columns, 16], [16 + 4 * hello.columns, 16 + 4 * hello.rows], [16, 16 + 4 * hello.rows]];
    grey.corners.forEach((corner, k) => {
        assert.ok(Math.abs(corner.x - drawn[k][0]) <= 4 && Math.abs(corner.y - drawn[k][1]) <= 4,
            `corner ${k} ${JSON.stringify(corner)} is not near ${drawn[k]}`);
    });
    for (const format of ['rgba', 'bgra']) {
        const [colour] = await readCodeOne(pixels(image, format, { dark: [20, 40, 120], light: [250, 240, 200] }));
        sameSymbol({ ...colour, margin: 0 }, { ...grey, margin: 0 });
    }
    // ImageData's form: Uint8ClampedArray of RGBA without a format; an ArrayBuffer too.
    const rgba = pixels(image, 'rgba');
    sameSymbol((await readCodeOne({ data: rgba.data, width: rgba.width, height: rgba.height }))[0], grey);
    sameSymbol((await readCodeOne({ data: rgba.data.buffer, width: rgba.width, height: rgba.height, format: 'rgba' }))[0], grey);
});

test('alpha is laid over white: a transparent ground reads as white', async () => {
    // The light modules and the quiet zone fully transparent black; dark modules opaque.
    const transparent = pixels(image, 'rgba', { light: [0, 0, 0], alpha: (x, y, level) => (level < 128 ? 255 : 0) });
    const [symbol] = await readCodeOne(transparent);
    assert.equal(symbol?.text, 'Hello, web');
    // Opaque black everywhere reads nothing.
    const opaque = pixels(image, 'rgba', { light: [0, 0, 0] });
    assert.deepEqual(await readCodeOne(opaque), []);
});

test('text is UTF-8 when the bytes are, else Latin-1; bytes are as given', async () => {
    const cases = [
        { data: Buffer.from('Grüße, 東京', 'utf8'), text: 'Grüße, 東京' },
        { data: Buffer.from([0x47, 0x72, 0xfc, 0xdf, 0x65, 0x00, 0x81]), text: 'Gr\u00fc\u00dfe\u0000\u0081' },
    ];
    for (const c of cases) {
        const [symbol] = await readCodeOne(pixels(symbolImage(zintMatrix(c.data)), 'grey'));
        assert.deepEqual([...symbol.bytes], [...c.data]);
        assert.equal(symbol.text, c.text);
    }
});

test('maxSymbols, passes and region', async () => {
    const names = ['first', 'second', 'third'];
    const page = canvas(900, 260);
    names.forEach((name, i) => paint(page, zintMatrix(name), 40 + 300 * i, 60, 5));
    const all = await readCodeOne(pixels(page), { maxSymbols: 0 });
    assert.deepEqual(all.map((s) => s.text).sort(), [...names].sort());
    assert.equal((await readCodeOne(pixels(page))).length, 1);
    assert.equal((await readCodeOne(pixels(page), { maxSymbols: 2 })).length, 2);
    assert.equal((await readCodeOne(pixels(page), { maxSymbols: Infinity })).length, 3);
    // The region of the middle symbol alone; boxes stay in the image's pixels.
    const middle = await readCodeOne(pixels(page), { maxSymbols: 0, region: { left: 300, top: 0, width: 300, height: 0 } });
    assert.deepEqual(middle.map((s) => s.text), ['second']);
    assert.ok(middle[0].box.left >= 300 && middle[0].box.left < 400, `box ${JSON.stringify(middle[0].box)}`);

    // Light on dark reads only with the inverted pass, which says so.
    const inverted = symbolImage(hello);
    inverted.grey = inverted.grey.map((v) => 255 - v);
    assert.deepEqual(await readCodeOne(pixels(inverted), { passes: 'none' }), []);
    for (const passes of ['all', ['inverted'], 'inverted,rotated', ['all']]) {
        const [symbol] = await readCodeOne(pixels(inverted), { passes });
        assert.equal(symbol?.text, 'Hello, web', `passes ${JSON.stringify(passes)}`);
        assert.ok(symbol.pass.includes('inverted'), `pass ${symbol.pass}`);
    }
    assert.deepEqual(await readCodeOne(pixels(inverted), { passes: ['rotated', 'threshold'] }), []);
    assert.deepEqual([...PASS_NAMES], ['inverted', 'threshold', 'rotated', 'enlarged', 'perspective']);

    // A turned symbol: its angle, and its corners turned with it.
    const turned = paintTurned(canvas(400, 320), hello, 200, 160, 5, 30);
    const [t] = await readCodeOne(pixels(turned, 'rgba'));
    assert.equal(t?.text, 'Hello, web');
    assert.ok(Math.abs(t.angle - 30) < 2, `angle ${t.angle}`);
    assert.ok(t.corners[1].y < t.corners[0].y, 'the top edge rises to the right');
});

test('bad input is refused with a TypeError or RangeError, and the module reads on', async () => {
    const good = pixels(image, 'grey');
    const cases = [
        [TypeError, null],
        [TypeError, 'image.png'],
        [TypeError, {}],
        [TypeError, { data: [1, 2, 3], width: 1, height: 3 }],
        [TypeError, { data: new Float32Array(16), width: 4, height: 4 }],
        [TypeError, { data: new Uint8Array(16), width: '4', height: 4 }],
        [RangeError, { data: new Uint8Array(16), width: 0, height: 4 }],
        [RangeError, { data: new Uint8Array(16), width: -4, height: -4 }],
        [RangeError, { data: new Uint8Array(16), width: 4.5, height: 4 }],
        [RangeError, { data: new Uint8Array(16), width: NaN, height: 4 }],
        [RangeError, { data: new Uint8Array(15), width: 2, height: 2, format: 'rgba' }],
        [RangeError, { data: new Uint8Array(3), width: 2, height: 2, format: 'grey' }],
        [RangeError, { data: new Uint8Array(16), width: 2, height: 2, format: 'cmyk' }],
        [TypeError, { data: new Uint8Array(16), width: 2, height: 2, format: 3 }],
        [RangeError, { data: new Uint8Array(16), width: 2 ** 20, height: 2 ** 20 }],
    ];
    for (const [Type, input] of cases) {
        await assert.rejects(readCodeOne(input), Type, `input ${JSON.stringify(input)?.slice(0, 80)}`);
    }
    const optionCases = [
        [TypeError, 'all'],
        [TypeError, { maxSymbols: '3' }],
        [RangeError, { maxSymbols: -1 }],
        [RangeError, { maxSymbols: 1.5 }],
        [RangeError, { maxSymbols: 2 ** 31 }],
        [RangeError, { passes: ['rotated', 'sideways'] }],
        [RangeError, { passes: 'everything' }],
        [TypeError, { passes: 5 }],
        [TypeError, { passes: [5] }],
        [TypeError, { region: 'top' }],
        [RangeError, { region: { left: -1 } }],
        [RangeError, { region: { left: good.width } }],
        [RangeError, { region: { top: good.height, left: 0 } }],
        [TypeError, { region: { width: '10' } }],
    ];
    for (const [Type, options] of optionCases) {
        await assert.rejects(readCodeOne(good, options), Type, `options ${JSON.stringify(options)}`);
    }
    await assert.rejects(readCodeOne(new Blob([readFileSync(new URL(import.meta.url))])), TypeError);
    const [symbol] = await readCodeOne(good);
    assert.equal(symbol.text, 'Hello, web');
});

test('memory of 1000 A4 reads stays within twice that of the first read', async () => {
    // A module of its own, so that other tests' reads do not count. Every pass is asked for
    // every symbol, so that they run after the plain scan; reads alternate between a copy the
    // read paints over (readCodeOne's) and pixels left as they are, for which the library makes
    // a working copy of the page.
    const module = await loadCodeOne(readFileSync(new URL('../../lib/codeone.wasm', import.meta.url)));
    const page = pixels(a4Page(hello), 'grey');
    const checked = { ...page, bytes: page.data.length };
    const options = { maxSymbols: 2147483647, passes: 31, region: [0, 0, 0, 0] };
    const read = (i) => {
        if (i % 2 === 0) return module.read(checked, options);
        module.input(page.width, page.height, 'grey').set(page.data);
        return module.readInput(page.width, page.height, 'grey', { maxSymbols: 0, passes: 'all' });
    };
    assert.equal(read(0)[0]?.text, 'Hello, web');
    assert.equal(read(1)[0]?.text, 'Hello, web');
    const first = module.memoryBytes;
    for (let i = 2; i < 1000; ++i) {
        const symbols = read(i);
        if (i % 100 < 2) assert.equal(symbols[0]?.text, 'Hello, web', `read ${i + 1}`);
    }
    assert.ok(module.memoryBytes <= 2 * first, `${module.memoryBytes} bytes after 1000 reads, ${first} after the first`);
});
