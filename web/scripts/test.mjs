// npm test: the node tests (test/node) and the browser tests (test/browser, Debian's headless
// Chromium), with node's test runner. lib/codeone.wasm must have been built (npm run build).
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
if (!existsSync(join(web, 'lib', 'codeone.wasm'))) {
    console.error('lib/codeone.wasm is missing: run npm run build first');
    process.exit(1);
}
const files = ['node', 'browser'].flatMap((dir) => readdirSync(join(web, 'test', dir))
    .filter((name) => name.endsWith('.test.mjs')).sort().map((name) => join('test', dir, name)));
// One file at a time: a browser test's timing is its own on a machine of two cores.
const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...files], { cwd: web, stdio: 'inherit' });
process.exit(result.status ?? 1);
