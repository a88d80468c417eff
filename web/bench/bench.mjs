// The module against the native library on the same pages: codeone-bench --web-pages writes
// the pages (A4 pages of the page benchmarks, frames of 1920 x 1080) with their native read
// times, as grey levels and as RGBA; this reads each page in the module the same way (the
// pixels in the module's input buffer, not painted over) and prints a table of both, the
// end-to-end readCodeOne times (the pixels copied in), the module's size and its memory over
// 1000 A4 reads.
//
//   npm run bench [-- --native PATH] [--reads N] [--browser]
//     PATH: codeone-bench (default ../build/bench/codeone-bench); --browser also times the
//     module in headless Chromium (test/support/browser.mjs finds it)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { loadCodeOne, readCodeOne } from '../lib/index.js';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : fallback;
};
const native = resolve(option('--native', join(web, '..', 'build', 'bench', 'codeone-bench')));
const memoryReads = Number(option('--reads', 1000));

const dir = mkdtempSync(join(tmpdir(), 'codeone-web-pages-'));
try {
    console.log(`native: ${native} --web-pages=${dir}`);
    execFileSync(native, [`--web-pages=${dir}`], { stdio: ['ignore', 'inherit', 'inherit'] });
    const pages = JSON.parse(readFileSync(join(dir, 'pages.json'), 'utf8'));
    const module = await loadCodeOne();

    const hex = (bytes) => Buffer.from(bytes).toString('hex');
    const same = (symbols, expected) => {
        const got = symbols.map((s) => `${s.versionIndex}:${hex(s.bytes)}`).sort();
        const want = expected.map((e) => `${e.versionIndex}:${e.dataHex}`).sort();
        return got.length === want.length && got.every((g, i) => g === want[i]);
    };
    const median = (run) => {
        run();
        const times = [];
        const start = performance.now();
        while (times.length < 7 || (performance.now() - start < 300 && times.length < 500)) {
            const t0 = performance.now();
            run();
            times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        return times[times.length >> 1];
    };
    const rgbaOf = (grey) => {
        const rgba = new Uint8Array(grey.length * 4);
        for (let i = 0; i < grey.length; ++i) {
            rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
            rgba[4 * i + 3] = 255;
        }
        return rgba;
    };

    const rows = [];
    let failed = 0;
    for (const page of pages) {
        const grey = new Uint8Array(readFileSync(join(dir, `${page.name}.grey`)));
        const options = { maxSymbols: page.maxSymbols, passes: page.passes ? 'all' : 'none' };
        const row = { page };
        for (const [format, data] of [['grey', grey], ['rgba', rgbaOf(grey)]]) {
            const pixels = { data, width: page.width, height: page.height, format };
            const readInput = () => {
                module.input(page.width, page.height, format).set(data);
                return module.readInput(page.width, page.height, format, options);
            };
            if (!same(readInput(), page.expected) || !same(await readCodeOne(pixels, options), page.expected)) {
                console.error(`${page.name} (${format}): the module does not read the page's symbols`);
                ++failed;
            }
            module.input(page.width, page.height, format).set(data);
            row[format] = median(() => module.readInput(page.width, page.height, format, options));
            row[`${format}Copy`] = median(() => module.read({ ...pixels, bytes: data.length }, {
                maxSymbols: page.maxSymbols === 0 ? 2147483647 : page.maxSymbols,
                passes: page.passes,
                region: [0, 0, 0, 0],
            }));
        }
        rows.push(row);
    }

    if (args.includes('--browser')) await timeInBrowser(dir, pages, rows);

    const ms = (v) => v.toFixed(3);
    const ratio = (a, b) => (a / b).toFixed(2);
    console.log('\n| page | size | passes | native grey | module grey | ratio | native RGBA | module RGBA | ratio | readCodeOne grey / RGBA (copy included) |');
    console.log('|---|---|---|---|---|---|---|---|---|---|');
    let worst = 0;
    for (const { page, grey, rgba, greyCopy, rgbaCopy } of rows) {
        worst = Math.max(worst, grey / page.nativeGreyMs, rgba / page.nativeRgbaMs);
        console.log(`| ${page.name} | ${page.width} x ${page.height} | ${page.passes ? 'all' : 'none'} | ` +
            `${ms(page.nativeGreyMs)} | ${ms(grey)} | ${ratio(grey, page.nativeGreyMs)} | ` +
            `${ms(page.nativeRgbaMs)} | ${ms(rgba)} | ${ratio(rgba, page.nativeRgbaMs)} | ${ms(greyCopy)} / ${ms(rgbaCopy)} |`);
    }
    console.log(`\nslowest against native: ${worst.toFixed(2)} x (times in ms, medians)`);
    if (rows[0].browserGrey !== undefined) {
        console.log('\n| page | native grey | Chromium grey | ratio | native RGBA | Chromium RGBA | ratio |');
        console.log('|---|---|---|---|---|---|---|');
        for (const { page, browserGrey, browserRgba } of rows) {
            console.log(`| ${page.name} | ${ms(page.nativeGreyMs)} | ${ms(browserGrey)} | ${ratio(browserGrey, page.nativeGreyMs)} | ` +
                `${ms(page.nativeRgbaMs)} | ${ms(browserRgba)} | ${ratio(browserRgba, page.nativeRgbaMs)} |`);
        }
    }

    const wasm = readFileSync(join(web, 'lib', 'codeone.wasm'));
    console.log(`codeone.wasm: ${statSync(join(web, 'lib', 'codeone.wasm')).size} bytes, ` +
        `${gzipSync(wasm, { level: 9 }).length} gzipped`);

    // Memory over many reads of the A4 page, in a module of its own.
    const a4 = pages.find((p) => p.name === 'a4_8bit_one');
    const a4grey = new Uint8Array(readFileSync(join(dir, `${a4.name}.grey`)));
    for (const [format, data] of [['grey', a4grey], ['rgba', rgbaOf(a4grey)]]) {
        const fresh = await loadCodeOne(new Uint8Array(readFileSync(join(web, 'lib', 'codeone.wasm'))));
        const pixels = { data, width: a4.width, height: a4.height, format };
        const options = { maxSymbols: 0, passes: 'all' };
        const checked = { maxSymbols: 2147483647, passes: 31, region: [0, 0, 0, 0] };
        const readOnce = () => fresh.read({ ...pixels, bytes: data.length }, checked);
        readOnce();
        const first = fresh.memoryBytes;
        for (let i = 1; i < memoryReads; ++i) readOnce();
        console.log(`memory of the module, A4 ${format} (${options.passes} passes): ${first} bytes after the first read, ` +
            `${fresh.memoryBytes} after ${memoryReads} (${(fresh.memoryBytes / first).toFixed(2)} x)`);
    }
    if (failed) process.exitCode = 1;
} finally {
    rmSync(dir, { recursive: true, force: true });
}

// The same reads in headless Chromium: the module from lib/, the pages from the server.
async function timeInBrowser(dir, pages, rows) {
    const { serve } = await import('../test/support/server.mjs');
    const { launch } = await import('../test/support/browser.mjs');
    const server = await serve({ '/lib': join(web, 'lib'), '/pages': dir });
    const browser = await launch();
    try {
        const page = await browser.context.newPage();
        await page.goto(`${server.url}/lib/index.js`);
        for (const row of rows) {
            const p = row.page;
            const times = await page.evaluate(async ({ name, width, height, maxSymbols, passes }) => {
                const { loadCodeOne } = await import('/lib/index.js');
                const module = await loadCodeOne();
                const grey = new Uint8Array(await (await fetch(`/pages/${name}.grey`)).arrayBuffer());
                const rgba = new Uint8Array(grey.length * 4);
                for (let i = 0; i < grey.length; ++i) {
                    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = grey[i];
                    rgba[4 * i + 3] = 255;
                }
                const out = {};
                for (const [format, data] of [['grey', grey], ['rgba', rgba]]) {
                    module.input(width, height, format).set(data);
                    const read = () => module.readInput(width, height, format, { maxSymbols, passes: passes ? 'all' : 'none' });
                    // The page's clock has a resolution of 0.1 ms: reads are timed in batches
                    // of about 5 ms.
                    let t0 = performance.now(), n = 0;
                    while (performance.now() - t0 < 5 || n < 1) {
                        read();
                        ++n;
                    }
                    const batch = n;
                    const t = [];
                    const start = performance.now();
                    while (t.length < 7 || (performance.now() - start < 500 && t.length < 500)) {
                        t0 = performance.now();
                        for (let i = 0; i < batch; ++i) read();
                        t.push((performance.now() - t0) / batch);
                    }
                    t.sort((a, b) => a - b);
                    out[format] = t[t.length >> 1];
                }
                return out;
            }, p);
            row.browserGrey = times.grey;
            row.browserRgba = times.rgba;
        }
    } finally {
        await browser.close();
        await server.close();
    }
}
