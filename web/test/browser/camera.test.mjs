// scanCamera in headless Chromium on its fake camera: never more than one frame in flight
// however slow the reads, frames skipped meanwhile, and a stop after which no frame is read or
// reported; a worker of the caller's is left running, and a scan with a worker of its own
// stops too.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launch, pageErrors } from '../support/browser.mjs';
import { writeClip } from '../support/clip.mjs';
import { serve } from '../support/server.mjs';
import { zintMatrix } from '../support/symbols.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

test('scanCamera reads one frame at a time and stops cleanly', { timeout: 120000 }, async () => {
    const work = mkdtempSync(join(tmpdir(), 'codeone-camera-test-'));
    const clip = join(work, 'clip.y4m');
    writeClip(clip, zintMatrix('One at a time'), { frames: 24 });
    writeFileSync(join(work, 'index.html'), '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><video muted playsinline></video>');
    const server = await serve({ '/': work, '/lib': join(web, 'lib') });
    const browser = await launch({
        args: ['--use-fake-device-for-media-stream', `--use-file-for-fake-video-capture=${clip}`, '--use-fake-ui-for-media-stream'],
        permissions: ['camera'],
    });
    try {
        const page = await browser.context.newPage();
        const errors = pageErrors(page);
        await page.goto(`${server.url}/`);
        const result = await page.evaluate(async () => {
            const { createCodeOneWorker, scanCamera } = await import('/lib/index.js');
            const video = document.querySelector('video');
            video.srcObject = await navigator.mediaDevices.getUserMedia({ video: true });
            await video.play();
            const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
            // A worker of the caller's whose reads take 150 ms more than they do.
            const real = createCodeOneWorker();
            let inFlight = 0, mostInFlight = 0, reads = 0, terminated = false;
            const slow = {
                async read(input, options) {
                    ++reads;
                    mostInFlight = Math.max(mostInFlight, ++inFlight);
                    try {
                        await sleep(150);
                        return await real.read(input, options);
                    } finally {
                        --inFlight;
                    }
                },
                async terminate() {
                    terminated = true;
                    await real.terminate();
                },
            };
            const texts = [];
            let frameCallbacks = 0;
            const count = video.requestVideoFrameCallback.bind(video);
            const tally = () => { ++frameCallbacks; count(tally); };
            count(tally);
            const scan = scanCamera(video, (symbols) => texts.push(symbols.map((s) => s.text).join()), { worker: slow });
            await sleep(1500);
            const stopping = scan.stop();
            const reportedAtStop = texts.length;
            await stopping;
            const readsAtStop = reads;
            const reportedAfterStop = texts.length;
            await sleep(600);
            const late = { reads: reads - readsAtStop, reported: texts.length - reportedAfterStop };
            const callerWorkerKept = !terminated && (await real.read({ data: new Uint8Array(4), width: 2, height: 2 })).length === 0;

            // A scan with a worker of its own stops as well.
            const own = scanCamera(video, () => {});
            await sleep(300);
            await own.stop();
            return { mostInFlight, reads, frameCallbacks, texts, reportedAtStop, reportedAfterStop, late, callerWorkerKept };
        });
        assert.equal(result.mostInFlight, 1, 'more than one frame in flight');
        // About 1.5 s of frames at 24 a second, with reads of 150 ms and more: most skipped.
        assert.ok(result.reads >= 3 && result.reads <= 11, `${result.reads} reads`);
        assert.ok(result.frameCallbacks > 2 * result.reads, `${result.frameCallbacks} frames for ${result.reads} reads`);
        assert.ok(result.texts.includes('One at a time'), JSON.stringify(result.texts));
        // The frame being read at stop() is not reported: nothing is, from the call on.
        assert.equal(result.reportedAfterStop, result.reportedAtStop, 'a frame reported after stop() was called');
        assert.deepEqual(result.late, { reads: 0, reported: 0 }, 'frames read or reported after stop');
        assert.ok(result.callerWorkerKept, "the caller's worker was ended");
        assert.deepEqual(errors, []);
    } finally {
        await browser.close();
        await server.close();
        rmSync(work, { recursive: true, force: true });
    }
});
