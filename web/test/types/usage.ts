// Uses of the package's declarations, type-checked by the tests (tsc --noEmit): each must
// compile, and each line marked @ts-expect-error must not.
import {
    createCodeOneWorker, loadCodeOne, PASS_NAMES, readCodeOne, scanCamera,
    type CodeOneSymbol, type PassName,
} from 'codeone';

export async function uses(canvas: HTMLCanvasElement, video: HTMLVideoElement, file: File): Promise<string[]> {
    const context = canvas.getContext('2d')!;
    const fromCanvas: CodeOneSymbol[] = await readCodeOne(context.getImageData(0, 0, canvas.width, canvas.height));
    const fromFile = await readCodeOne(file, { maxSymbols: 0, passes: ['rotated', 'inverted'], region: { left: 10, width: 200 } });
    const grey = await readCodeOne({ data: new Uint8Array(64), width: 8, height: 8, format: 'grey' }, { passes: 'none', worker: true });
    const worker = createCodeOneWorker({ wasm: new URL('/codeone.wasm', 'https://example.invalid') });
    const off = await worker.read(canvas, { transfer: true });
    await worker.terminate();
    const scan = scanCamera(video, (symbols, frame) => console.log(symbols.length, frame.width, frame.time), { maxSymbols: 1, onError: (e) => console.error(e.message) });
    await scan.stop();
    const module = await loadCodeOne();
    module.input(8, 8, 'grey').fill(255);
    const direct = module.readInput(8, 8, 'grey', { passes: 'all' });
    const names: readonly PassName[] = PASS_NAMES;
    const all = [...fromCanvas, ...fromFile, ...grey, ...off, ...direct];
    // @ts-expect-error: no such format
    await readCodeOne({ data: new Uint8Array(4), width: 1, height: 1, format: 'cmyk' });
    // @ts-expect-error: maxSymbols is a number
    await readCodeOne(file, { maxSymbols: '3' });
    // @ts-expect-error: pass names are the passes'
    await readCodeOne(file, { passes: ['sideways'] });
    return [...all.map((s) => `${s.version}${s.versionIndex} ${s.text} ${s.bytes.length} ${s.margin} ${s.header} ` +
        `${s.box.left} ${s.corners[3].y} ${s.angle} ${s.pass.join('+')}`), ...names];
}
