// A short camera clip for Chromium's fake camera (--use-file-for-fake-video-capture): a zint
// symbol moving across a grey ground and turning, as Y4M 4:2:0 frames.
import { writeFileSync } from 'node:fs';
import { canvas, paintTurned } from './symbols.mjs';

/** Writes the clip of `matrix` to `file`: `frames` frames of width x height at `fps`, the
 * symbol of `module` pixels a module moving from left to right and back while it turns from
 * -15 to 25 degrees. Returns the symbol's centre and angle in each frame. */
export function writeClip(file, matrix, { width = 640, height = 480, frames = 48, fps = 24, module = 7 } = {}) {
    const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F${fps}:1 Ip A1:1 C420jpeg\n`, 'latin1');
    const frameHeader = Buffer.from('FRAME\n', 'latin1');
    const chroma = Buffer.alloc((width >> 1) * (height >> 1), 128);
    const parts = [header];
    const path = [];
    for (let f = 0; f < frames; ++f) {
        const phase = f / frames; // 0 .. 1, there and back
        const along = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        const cx = width * (0.35 + 0.3 * along), cy = height * (0.45 + 0.1 * Math.sin(phase * 2 * Math.PI));
        const degrees = -15 + 40 * along;
        const frame = paintTurned(canvas(width, height, 200), matrix, cx, cy, module, degrees, { dark: 30, light: 200 });
        parts.push(frameHeader, Buffer.from(frame.grey.buffer, frame.grey.byteOffset, frame.grey.length), chroma, chroma);
        path.push({ cx, cy, degrees });
    }
    writeFileSync(file, Buffer.concat(parts));
    return path;
}
