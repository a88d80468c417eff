// A static file server for the browser tests, bound to 127.0.0.1 on a port of its own: the
// module cannot be loaded from file: pages.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';

const types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.wasm': 'application/wasm', '.png': 'image/png',
    '.svg': 'image/svg+xml', '.y4m': 'application/octet-stream',
};

/** Serves the files of `roots` ({'/prefix': dir}) until close(); resolves to {url, close}. */
export async function serve(roots) {
    const mounts = Object.entries(roots).sort((a, b) => b[0].length - a[0].length);
    const server = createServer(async (request, response) => {
        try {
            const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
            const mount = mounts.find(([prefix]) => path === prefix || path.startsWith(prefix.endsWith('/') ? prefix : `${prefix}/`));
            if (!mount) throw Object.assign(new Error('not found'), { code: 'ENOENT' });
            const base = resolve(mount[1]);
            let file = normalize(join(base, path.slice(mount[0].length)));
            if (file !== base && !file.startsWith(base + sep)) throw Object.assign(new Error('outside'), { code: 'ENOENT' });
            if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
            const body = await readFile(file);
            response.writeHead(200, { 'content-type': types[extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
            response.end(body);
        } catch (error) {
            response.writeHead(error.code === 'ENOENT' || error.code === 'ENOTDIR' ? 404 : 500, { 'content-type': 'text/plain' });
            response.end(String(error.message));
        }
    });
    await new Promise((done, fail) => {
        server.once('error', fail);
        server.listen(0, '127.0.0.1', done);
    });
    const { port } = server.address();
    return { url: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) };
}
