// The hand-written declarations (lib/index.d.ts) against uses of the package by name: they
// compile under strict TypeScript, and the misuses marked in test/types/usage.ts do not.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

test('the declarations type-check a program that uses the package by name', () => {
    const tsc = createRequire(import.meta.url).resolve('typescript/bin/tsc');
    try {
        // The package resolves itself by name through its exports map.
        execFileSync(process.execPath, [tsc, '-p', join(web, 'test', 'types', 'tsconfig.json')], { cwd: web, encoding: 'utf8' });
    } catch (error) {
        assert.fail(`tsc: ${error.stdout}${error.stderr}`);
    }
});
