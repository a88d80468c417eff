// The pixels of what a page hands over: ImageData and {data, width, height} as they are;
// Blobs decoded with createImageBitmap; bitmaps, canvases, images, video elements and video
// frames drawn on a canvas of their size and taken back as RGBA.

const has = (name) => typeof globalThis[name] === 'function';

function isA(value, name) {
    return has(name) && value instanceof globalThis[name];
}

// Whether `value` is something drawn to get its pixels.
export function isDrawable(value) {
    return ['ImageBitmap', 'HTMLCanvasElement', 'OffscreenCanvas', 'HTMLImageElement', 'HTMLVideoElement',
        'VideoFrame'].some((name) => isA(value, name));
}

export function isBlob(value) {
    return isA(value, 'Blob');
}

function sizeOf(source) {
    if (isA(source, 'VideoFrame')) return [source.displayWidth, source.displayHeight];
    if (isA(source, 'HTMLVideoElement')) return [source.videoWidth, source.videoHeight];
    if (isA(source, 'HTMLImageElement')) return [source.naturalWidth, source.naturalHeight];
    return [source.width, source.height];
}

function canvasOf(width, height) {
    if (has('OffscreenCanvas')) return new OffscreenCanvas(width, height);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
}

/** The width and height of a drawable source; a RangeError when it has no pixels (yet). */
export function drawableSize(source) {
    const [width, height] = sizeOf(source);
    if (!(width > 0 && height > 0)) {
        throw new RangeError(`codeone: the ${source.constructor.name} has no pixels yet (${width} x ${height})`);
    }
    return [width, height];
}

/** The RGBA pixels of a drawable source, as ImageData. */
export function drawnPixels(source) {
    const [width, height] = drawableSize(source);
    // A 2D canvas gives its own pixels.
    if (isA(source, 'HTMLCanvasElement') || isA(source, 'OffscreenCanvas')) {
        let context = null;
        try {
            context = source.getContext('2d', { willReadFrequently: true });
        } catch {
            context = null; // a canvas of another context: drawn below
        }
        if (context) return context.getImageData(0, 0, width, height);
    }
    const canvas = canvasOf(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(source, 0, 0, width, height);
    return context.getImageData(0, 0, width, height);
}

/** The RGBA pixels of a Blob or File holding an image the browser decodes. */
export async function blobPixels(blob) {
    if (!has('createImageBitmap')) {
        throw new TypeError('codeone: a Blob is decoded with createImageBitmap, which only browsers and their workers have; ' +
            'hand over {data, width, height} pixels instead');
    }
    let bitmap;
    try {
        bitmap = await createImageBitmap(blob);
    } catch (error) {
        throw new TypeError(`codeone: the ${blob.type || 'Blob'} could not be decoded as an image (${error.message})`);
    }
    try {
        return drawnPixels(bitmap);
    } finally {
        bitmap.close();
    }
}

/** The pixels of any input readCodeOne takes, as {data, width, height, format?}. */
export async function pixelsOf(input) {
    if (isBlob(input)) return blobPixels(input);
    if (isDrawable(input)) return drawnPixels(input);
    return input;
}
