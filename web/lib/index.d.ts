// Types of the codeone package: reading Code One symbols in browsers and in node.

/** Names of the passes that run after the plain scan. */
export type PassName = 'inverted' | 'threshold' | 'rotated' | 'enlarged' | 'perspective';

export declare const PASS_NAMES: readonly PassName[];

/** Pixels laid out row after row: 'rgba' (ImageData's order) and 'bgra' 4 bytes a pixel,
 * alpha laid over white; 'grey' one byte a pixel, 0 black to 255 white. */
export type PixelFormat = 'rgba' | 'bgra' | 'grey';

export interface Pixels {
    data: Uint8Array | Uint8ClampedArray | ArrayBuffer;
    width: number;
    height: number;
    /** Without it: 'grey' when data holds width * height bytes, else 'rgba'. */
    format?: PixelFormat;
}

/** What readCodeOne reads. Blobs, bitmaps, canvases, images and video need a browser (or a
 * browser's worker); node reads Pixels. */
export type CodeOneInput =
    | Pixels
    | ImageData
    | Blob
    | ImageBitmap
    | HTMLCanvasElement
    | OffscreenCanvas
    | HTMLImageElement
    | HTMLVideoElement
    | VideoFrame;

/** Where the WebAssembly module is loaded from: a URL (relative ones are the page's), its bytes
 * or a compiled module. By default codeone.wasm beside the package's module (import.meta.url). */
export type WasmSource = string | URL | ArrayBuffer | ArrayBufferView | WebAssembly.Module;

export interface Region {
    left?: number;
    top?: number;
    /** 0 (the default) reaches the image's right edge. */
    width?: number;
    /** 0 (the default) reaches the image's bottom edge. */
    height?: number;
}

export interface ReadOptions {
    /** Symbols to read at most: 1 by default, 0 or Infinity for every symbol. */
    maxSymbols?: number;
    /** 'all' (the default), 'none', names joined by commas, or a list of names. */
    passes?: 'all' | 'none' | string | Iterable<PassName | 'all'>;
    /** The part of the image searched, in pixels; boxes and corners stay in the image's. */
    region?: Region;
    /** Read off this thread: true for a worker shared by such reads, or a worker of one's own. */
    worker?: boolean | CodeOneWorker;
    /** Where the module is loaded from. */
    wasm?: WasmSource;
    /** With a worker: move the pixels' buffer (or the bitmap or frame) there instead of copying
     * it; it is detached (closed) here. */
    transfer?: boolean;
}

export interface Point {
    x: number;
    y: number;
}

export interface CodeOneSymbol {
    /** The data as UTF-8 when they are valid UTF-8, else each byte as its Latin-1 character. */
    text: string;
    /** The data bytes. */
    bytes: Uint8Array;
    /** 'A' to 'H'. */
    version: 'A' | 'B' | 'C' | 'D' | 'E' | 'F' | 'G' | 'H';
    /** 3 to 10 for versions A to H. */
    versionIndex: number;
    /** Error-correction margin in percent: 100 for a clean symbol. */
    margin: number;
    /** The value of the symbol's header codewords (a structured-append symbol's, say); 0 when
     * none. */
    header: number;
    /** The bounding box, in pixels. */
    box: { left: number; top: number; width: number; height: number };
    /** Top left, top right, bottom right, bottom left of the symbol read upright, in pixels. */
    corners: [Point, Point, Point, Point];
    /** Degrees, 0 to 360, of the top edge counter-clockwise from the image's x axis (row 0 on
     * top); 0 upright. */
    angle: number;
    /** The passes that read it: ['plain'] for the plain scan. */
    pass: Array<PassName | 'plain'>;
}

/** Reads the Code One symbols of an image. Rejects with a TypeError for an input or option of
 * the wrong kind and a RangeError for a value out of range (sizes, data too short, a region
 * outside the image, an unknown pass or format). */
export declare function readCodeOne(input: CodeOneInput, options?: ReadOptions): Promise<CodeOneSymbol[]>;

export interface CodeOneWorker {
    /** readCodeOne in the worker. */
    read(input: CodeOneInput, options?: Omit<ReadOptions, 'worker' | 'wasm'>): Promise<CodeOneSymbol[]>;
    /** Ends the worker; reads still waiting reject. */
    terminate(): Promise<void>;
}

export interface WorkerOptions {
    /** Where the worker loads the module from. */
    wasm?: WasmSource;
    /** The worker's script (by default worker.js beside the package's module). */
    workerUrl?: string | URL;
}

/** A Web Worker (a worker thread in node) that reads images off this thread. */
export declare function createCodeOneWorker(options?: WorkerOptions): CodeOneWorker;

export interface Frame {
    width: number;
    height: number;
    /** The video's currentTime when the frame was taken, in seconds. */
    time: number;
}

export interface CameraOptions extends Omit<ReadOptions, 'worker' | 'transfer'> {
    /** A worker of one's own (kept running at stop); by default one is made and ended. */
    worker?: CodeOneWorker;
    /** Called with errors of frames (by default they go to console.error). */
    onError?: (error: Error) => void;
}

export interface CameraScan {
    /** No frame is read after it; resolves once the frame being read is done. */
    stop(): Promise<void>;
}

/** Reads the frames of a playing video in a worker, one frame at a time. */
export declare function scanCamera(
    video: HTMLVideoElement,
    onSymbols: (symbols: CodeOneSymbol[], frame: Frame) => void,
    options?: CameraOptions,
): CameraScan;

/** The module, loaded and instantiated once. */
export declare function loadCodeOne(source?: WasmSource): Promise<CodeOneModule>;

/** Where later loads take the module from. */
export declare function setWasmSource(source: WasmSource | undefined): void;

/** codeone.wasm beside the package's module. */
export declare function defaultWasmUrl(): URL;

/** The instantiated module: reads without the checks and conversions of readCodeOne. */
export interface CodeOneModule {
    /** Bytes of the module's memory. */
    readonly memoryBytes: number;
    /** The library's version: major in the high 16 bits, build in the low 16. */
    readonly version: number;
    /** The module's input buffer as the bytes of a width x height image of the format: pixels
     * written there are read by readInput without a copy. Valid until the module's memory
     * grows (a read may grow it): ask for it again before each read. */
    input(width: number, height: number, format?: PixelFormat): Uint8Array;
    /** Reads the image in the input buffer, leaving its pixels as they are. */
    readInput(width: number, height: number, format?: PixelFormat, options?: Omit<ReadOptions, 'worker' | 'wasm' | 'transfer'>): CodeOneSymbol[];
    /** Gives back the memory held for the input buffer and the last results. */
    release(): void;
}
