// The package as users get it: `npm pack`, installed into an empty folder and imported by name,
// in node and in the browser (through an import map), reading a zint symbol from grey and from
// RGBA pixels; and the README's usage example, run as it stands in a page of the installed
// package.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { readCodeOne } from '../../lib/index.js';
import { launch, pageErrors } from '../support/browser.mjs';
import { serve } from '../support/server.mjs';
import { pixels, pngOf, symbolImage, zintMatrix } from '../support/symbols.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const work = mkdtempSync(join(tmpdir(), 'codeone-package-test-'));
const app = join(work, 'app');
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const symbol = symbolImage(zintMatrix('Installed by name'), { module: 4 });
let tarball;

before(() => {
    const [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', work], { cwd: web, encoding: 'utf8' }));
    tarball = join(work, packed.filename);
    const files = packed.files.map((f) => f.path).sort();
    assert.deepEqual(files, ['lib/codeone.wasm', 'lib/core.js', 'lib/index.d.ts', 'lib/index.js', 'lib/pixels.js', 'lib/worker.js', 'package.json']);
    mkdirSync(app);
    writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    // The package has no dependencies: nothing is fetched.
    execFileSync(npm, ['install', '--offline', '--no-audit', '--no-fund', tarball], { cwd: app, stdio: 'ignore' });
});
after(() => rmSync(work, { recursive: true, force: true }));

test('installed by name in node: grey and RGBA pixels read', () => {
    writeFileSync(join(app, 'symbol.grey'), symbol.grey);
    writeFileSync(join(app, 'read.mjs'), `
import { readCodeOne, createCodeOneWorker } from 'codeone';
import { readFileSync } from 'node:fs';
const grey = new Uint8Array(readFileSync('symbol.grey'));
const rgba = new Uint8Array(grey.length * 4).map((_, i) => (i % 4 === 3 ? 255 : grey[i >> 2]));
const size = { width: ${symbol.width}, height: ${symbol.height} };
const worker = createCodeOneWorker();
const out = {
  grey: (await readCodeOne({ data: grey, ...size, format: 'grey' }))[0]?.text,
  rgba: (await readCodeOne({ data: rgba, ...size, format: 'rgba' }))[0]?.text,
  worker: (await worker.read({ data: rgba, ...size }))[0]?.text,
};
await worker.terminate();
console.log(JSON.stringify(out));
`);
    const out = JSON.parse(execFileSync(process.execPath, ['read.mjs'], { cwd: app, encoding: 'utf8' }));
    assert.deepEqual(out, { grey: 'Installed by name', rgba: 'Installed by name', worker: 'Installed by name' });
});

// The README's usage example: the first `js` code block of its browser section.
function readmeExample() {
    const readme = readFileSync(join(web, '..', 'README.md'), 'utf8');
    const start = readme.indexOf('## In the browser');
    assert.ok(start >= 0, 'no browser section in the README');
    const section = readme.slice(start);
    const match = /```js\n([\s\S]*?)```/.exec(section);
    assert.ok(match, 'no js example in the README\'s browser section');
    return match[1];
}

test('installed by name in the browser: grey, RGBA and the README example', { timeout: 120000 }, async () => {
    const example = readmeExample();
    assert.ok(example.trim().split('\n').length <= 6, 'the README example is longer than five lines');
    writeFileSync(join(app, 'index.html'), `<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,">
<script type="importmap">{"imports": {"codeone": "/node_modules/codeone/lib/index.js"}}</script>
<input type="file">
<script type="module">
${example}
</script>`);
    writeFileSync(join(app, 'symbol.png'), await pngOf(symbol));
    const server = await serve({ '/': app });
    const browser = await launch();
    try {
        const page = await browser.context.newPage();
        const errors = pageErrors(page);
        const logged = [];
        page.on('console', (message) => {
            if (message.type() === 'log') logged.push(message.text());
        });
        await page.goto(`${server.url}/`);
        const grey = pixels(symbol, 'grey'), rgba = pixels(symbol, 'rgba');
        const texts = await page.evaluate(async ({ grey, rgba }) => {
            const { readCodeOne } = await import('codeone');
            const g = await readCodeOne({ ...grey, data: Uint8Array.from(grey.data) });
            const image = new ImageData(Uint8ClampedArray.from(rgba.data), rgba.width, rgba.height);
            const r = await readCodeOne(image);
            const w = await readCodeOne(image, { worker: true });
            return [g[0]?.text, r[0]?.text, w[0]?.text];
        }, { grey: { ...grey, data: [...grey.data] }, rgba: { ...rgba, data: [...rgba.data] } });
        assert.deepEqual(texts, ['Installed by name', 'Installed by name', 'Installed by name']);

        await page.setInputFiles('input[type=file]', join(app, 'symbol.png'));
        for (let i = 0; i < 100 && !logged.some((line) => line.includes('Installed by name')); ++i) await page.waitForTimeout(50);
        const line = logged.find((l) => l.includes('Installed by name'));
        assert.ok(line, `the README example printed ${JSON.stringify(logged)}`);
        const [expected] = await readCodeOne(pixels(symbol));
        assert.ok(line.startsWith(`${expected.version} Installed by name `), line);
        assert.deepEqual(errors, []);
    } finally {
        await browser.close();
        await server.close();
    }
});
