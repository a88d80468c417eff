// The demo page in Debian's headless Chromium, served from 127.0.0.1: an image file opened,
// and the camera path fed by Chromium's fake camera with a clip of a moving, turning symbol.
// The page must list the symbol's text and outline it from its corners: checked in the DOM
// and in a screenshot.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { readCodeOne } from '../../lib/index.js';
import { launch, pageErrors } from '../support/browser.mjs';
import { writeClip } from '../support/clip.mjs';
import { serve } from '../support/server.mjs';
import { canvas, decodePng, paintTurned, pixels, pngOf, zintMatrix } from '../support/symbols.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const work = mkdtempSync(join(tmpdir(), 'codeone-demo-test-'));
let server;

before(async () => {
    server = await serve({ '/': web });
});
after(async () => {
    await server?.close();
    rmSync(work, { recursive: true, force: true });
});

// The outline colour of demo.css (#00d050), allowing for anti-aliasing and the fill below it.
const isOutline = (r, g, b) => r < 90 && g > 150 && b < 140 && g - r > 100;

// Counts outline pixels of a screenshot of #view within `reach` pixels of image points.
function outlineNear(shot, image, points, reach) {
    const border = 2; // #view's border
    const scaleX = (shot.width - 2 * border) / image.width, scaleY = (shot.height - 2 * border) / image.height;
    let found = 0;
    for (const p of points) {
        const cx = Math.round(border + p.x * scaleX), cy = Math.round(border + p.y * scaleY);
        let near = false;
        for (let y = cy - reach; y <= cy + reach && !near; ++y) {
            for (let x = cx - reach; x <= cx + reach && !near; ++x) {
                if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
                const i = 4 * (y * shot.width + x);
                near = isOutline(shot.data[i], shot.data[i + 1], shot.data[i + 2]);
            }
        }
        if (near) ++found;
    }
    return found;
}

// Share of dark pixels (the symbol's modules) of a screenshot of #view inside the middle half
// of a quadrilateral of image points: the outline lies over the symbol shown.
function darkInside(shot, image, corners) {
    const border = 2;
    const scaleX = (shot.width - 2 * border) / image.width, scaleY = (shot.height - 2 * border) / image.height;
    const centre = { x: corners.reduce((s, c) => s + c.x, 0) / 4, y: corners.reduce((s, c) => s + c.y, 0) / 4 };
    let dark = 0, all = 0;
    for (let u = 0.25; u <= 0.75; u += 0.02) {
        for (let v = 0.25; v <= 0.75; v += 0.02) {
            // Bilinear over the quadrilateral, shrunk about its centre.
            const top = { x: corners[0].x + (corners[1].x - corners[0].x) * u, y: corners[0].y + (corners[1].y - corners[0].y) * u };
            const bottom = { x: corners[3].x + (corners[2].x - corners[3].x) * u, y: corners[3].y + (corners[2].y - corners[3].y) * u };
            const p = { x: top.x + (bottom.x - top.x) * v, y: top.y + (bottom.y - top.y) * v };
            const x = Math.round(border + p.x * scaleX), y = Math.round(border + p.y * scaleY);
            const i = 4 * (y * shot.width + x);
            ++all;
            if (shot.data[i] + shot.data[i + 1] + shot.data[i + 2] < 3 * 110) ++dark;
        }
    }
    return { share: dark / all, centre };
}

// Points along the edges of a quadrilateral, `n` an edge.
function edgePoints(corners, n = 5) {
    const points = [];
    for (let k = 0; k < 4; ++k) {
        const a = corners[k], b = corners[(k + 1) % 4];
        for (let i = 1; i < n; ++i) points.push({ x: a.x + ((b.x - a.x) * i) / n, y: a.y + ((b.y - a.y) * i) / n });
    }
    return points;
}

const polygonCorners = (points) => points.trim().split(/\s+/).map((p) => {
    const [x, y] = p.split(',').map(Number);
    return { x, y };
});

test('an image file opened in the demo: its text listed and its outline drawn', { timeout: 120000 }, async () => {
    const matrix = zintMatrix('Opened from a file');
    const picture = paintTurned(canvas(640, 420), matrix, 300, 200, 6, 12);
    const file = join(work, 'symbol.png');
    writeFileSync(file, await pngOf(picture));
    // What the library reads in the same picture, here in node.
    const [expected] = await readCodeOne(pixels(picture));
    assert.equal(expected.text, 'Opened from a file');

    const browser = await launch();
    try {
        const page = await browser.context.newPage();
        const errors = pageErrors(page);
        await page.goto(`${server.url}/demo/`);
        await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.');
        await page.setInputFiles('#file', file);
        await page.waitForSelector('#results li');
        const items = await page.$$eval('#results li', (lis) => lis.map((li) => ({ text: li.querySelector('.text').textContent, version: li.dataset.version })));
        assert.deepEqual(items, [{ text: 'Opened from a file', version: expected.version }]);
        const points = await page.$$eval('#outlines polygon', (ps) => ps.map((p) => p.getAttribute('points')));
        assert.equal(points.length, 1);
        assert.deepEqual(polygonCorners(points[0]), expected.corners);
        assert.equal(await page.$eval('#outlines', (svg) => svg.getAttribute('viewBox')), '0 0 640 420');

        const shot = await decodePng(await page.locator('#view').screenshot());
        const along = edgePoints(expected.corners);
        assert.ok(outlineNear(shot, picture, along, 3) >= along.length - 2, 'the outline is not where the corners are');
        const inside = darkInside(shot, picture, expected.corners);
        assert.ok(inside.share > 0.25, `the outline holds ${inside.share} dark pixels: not over the symbol`);
        // Nowhere near: the picture's corners.
        assert.equal(outlineNear(shot, picture, [{ x: 20, y: 20 }, { x: 620, y: 400 }], 6), 0);
        assert.match(await page.textContent('#status'), /1 symbol read/);
        assert.deepEqual(errors, []);
    } finally {
        await browser.close();
    }
});

test('the camera: frames of a moving, turning symbol read off the fake camera', { timeout: 120000 }, async () => {
    const matrix = zintMatrix('Camera 42');
    const clip = join(work, 'clip.y4m');
    writeClip(clip, matrix);
    const browser = await launch({
        args: ['--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${clip}`, '--use-fake-ui-for-media-stream'],
        permissions: ['camera'],
    });
    try {
        const page = await browser.context.newPage();
        const errors = pageErrors(page);
        await page.goto(`${server.url}/demo/`);
        await page.waitForFunction(() => document.getElementById('status').textContent === 'Ready.');
        await page.click('#camera');
        await page.waitForFunction(() => document.querySelector('#results li .text')?.textContent === 'Camera 42', null, { timeout: 20000 });
        // Frames keep coming: the outline follows the symbol. Take one, with the frame behind it.
        const viewBox = await page.$eval('#outlines', (svg) => svg.getAttribute('viewBox'));
        assert.equal(viewBox, '0 0 640 480');
        const [points] = await page.$$eval('#outlines polygon', (ps) => ps.map((p) => p.getAttribute('points')));
        assert.ok(points, 'no outline drawn');
        const corners = polygonCorners(points);
        // A quadrilateral of the symbol's size (18 x 16 modules of 7 pixels) inside the frame.
        const side = (a, b) => Math.hypot(b.x - a.x, b.y - a.y);
        const top = side(corners[0], corners[1]), left = side(corners[3], corners[0]);
        assert.ok(Math.abs(top - 7 * matrix.columns) < 14 && Math.abs(left - 7 * matrix.rows) < 14, `sides ${top}, ${left}`);
        for (const c of corners) assert.ok(c.x > 0 && c.y > 0 && c.x < 640 && c.y < 480, JSON.stringify(c));

        // The screenshot, with the video paused: the last frame read stays, and its outline.
        await page.$eval('#video', (video) => video.pause());
        let drawn = null;
        for (let settled = 0, tries = 0; settled < 3; ++tries) {
            assert.ok(tries < 40, 'the outline did not settle with the video paused');
            await page.waitForTimeout(150);
            const now = await page.$eval('#outlines polygon', (p) => p.getAttribute('points')).catch(() => null);
            settled = now && now === drawn ? settled + 1 : 0;
            drawn = now;
        }
        const shot = await decodePng(await page.locator('#view').screenshot());
        drawn = polygonCorners(drawn);
        const along = edgePoints(drawn);
        assert.ok(outlineNear(shot, { width: 640, height: 480 }, along, 4) >= along.length - 3, 'no outline in the screenshot');
        const inside = darkInside(shot, { width: 640, height: 480 }, drawn);
        assert.ok(inside.share > 0.25, `the outline holds ${inside.share} dark pixels: not over the symbol`);
        // The view is the frame: as wide as it is high in the frame's proportion.
        assert.ok(Math.abs(shot.width / shot.height - 644 / 484) < 0.02, `view ${shot.width} x ${shot.height}`);

        // The frames read on when it plays again; then the camera stops.
        await page.$eval('#video', (video) => video.play());
        await page.click('#camera');
        await page.waitForFunction(() => document.getElementById('status').textContent === 'Camera stopped.');
        assert.equal(await page.textContent('#camera'), 'Start the camera');
        assert.deepEqual(errors, []);
    } finally {
        await browser.close();
    }
});
