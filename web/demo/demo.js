// The demo: an image opened or dropped is drawn and read in a worker; the camera's frames are
// read as they come. Each symbol's text is listed and its outline drawn from its corners.
import { createCodeOneWorker, scanCamera } from '../lib/index.js';

const $ = (id) => document.getElementById(id);
const view = $('view');
const picture = $('picture');
const video = $('video');
const outlines = $('outlines');
const results = $('results');
const status = $('status');
const cameraButton = $('camera');

const worker = createCodeOneWorker();
let camera = null; // {scan, stream} while the camera runs
let lastFound = 0;

function say(text) {
    status.textContent = text;
}

function show(symbols, width, height) {
    outlines.setAttribute('viewBox', `0 0 ${width} ${height}`);
    outlines.replaceChildren(...symbols.map((symbol) => {
        const polygon = document.createElementNS('http://www.w3.org/2000/svg', 'polygon');
        polygon.setAttribute('points', symbol.corners.map((p) => `${p.x},${p.y}`).join(' '));
        polygon.dataset.text = symbol.text;
        return polygon;
    }));
    results.replaceChildren(...symbols.map((symbol) => {
        const item = document.createElement('li');
        const version = document.createElement('span');
        version.className = 'version';
        version.textContent = `Code One ${symbol.version}`;
        const text = document.createElement('span');
        text.className = 'text';
        text.textContent = symbol.text;
        item.append(version, text);
        item.dataset.version = symbol.version;
        return item;
    }));
}

async function openImage(file) {
    await stopCamera();
    say(`Reading ${file.name}…`);
    let bitmap;
    try {
        bitmap = await createImageBitmap(file);
    } catch {
        say(`${file.name} is no image this browser can open.`);
        return;
    }
    picture.width = bitmap.width;
    picture.height = bitmap.height;
    const context = picture.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    picture.hidden = false;
    video.hidden = true;
    view.dataset.state = 'image';
    const pixels = context.getImageData(0, 0, picture.width, picture.height);
    const start = performance.now();
    try {
        const symbols = await worker.read(pixels, { maxSymbols: 0, transfer: true });
        const ms = Math.round(performance.now() - start);
        show(symbols, picture.width, picture.height);
        say(symbols.length ? `${file.name}: ${symbols.length} symbol${symbols.length > 1 ? 's' : ''} read in ${ms} ms.`
            : `${file.name}: no Code One symbol found (${ms} ms).`);
    } catch (error) {
        show([], picture.width, picture.height);
        say(`${file.name}: ${error.message}`);
    }
}

async function startCamera() {
    let stream;
    try {
        stream = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' }, audio: false });
    } catch (error) {
        say(`No camera: ${error.message}`);
        return;
    }
    video.srcObject = stream;
    await video.play();
    video.hidden = false;
    picture.hidden = true;
    view.dataset.state = 'camera';
    show([], video.videoWidth || 640, video.videoHeight || 480);
    cameraButton.textContent = 'Stop the camera';
    say('Looking for Code One symbols…');
    const scan = scanCamera(video, (symbols, frame) => {
        if (symbols.length) {
            lastFound = performance.now();
            show(symbols, frame.width, frame.height);
            say(`${symbols.length} symbol${symbols.length > 1 ? 's' : ''} in view.`);
        } else if (performance.now() - lastFound > 1000) {
            outlines.replaceChildren();
        }
    }, { worker, maxSymbols: 0, onError: (error) => say(error.message) });
    camera = { scan, stream };
}

async function stopCamera() {
    if (!camera) return;
    const { scan, stream } = camera;
    camera = null;
    await scan.stop();
    for (const track of stream.getTracks()) track.stop();
    video.srcObject = null;
    cameraButton.textContent = 'Start the camera';
    say('Camera stopped.');
}

$('file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    if (file) openImage(file);
});
cameraButton.addEventListener('click', () => (camera ? stopCamera() : startCamera()));
view.addEventListener('dragover', (event) => {
    event.preventDefault();
    view.classList.add('dragging');
});
view.addEventListener('dragleave', () => view.classList.remove('dragging'));
view.addEventListener('drop', (event) => {
    event.preventDefault();
    view.classList.remove('dragging');
    const [file] = event.dataTransfer.files;
    if (file) openImage(file);
});

// Loading the module before the first image: an empty image reads nothing.
worker.read({ data: new Uint8Array(4), width: 2, height: 2, format: 'grey' })
    .then(() => say('Ready.'), (error) => say(`The reader could not be loaded: ${error.message}`));
