// Builds lib/codeone.wasm: the library with Emscripten (its CMake build, the library alone) and
// the module's entry points (src/codeone_web.c) linked into a standalone WebAssembly module
// that lib/core.js instantiates itself.
//
//   npm run build              emcc and emcmake from PATH (EMCC and EMCMAKE name others)
//   CODEONE_WASM_SIMD=0 ...    without 128-bit SIMD
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { availableParallelism, cpus } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const repo = resolve(web, '..');
const buildDir = join(web, 'build', 'lib');
const output = join(web, 'lib', 'codeone.wasm');

const env = { ...process.env };
// Debian's Emscripten runs its JavaScript tools with node and finds their modules there.
if (!env.NODE_PATH && existsSync('/usr/share/nodejs')) env.NODE_PATH = '/usr/share/nodejs';
const emcc = env.EMCC || 'emcc';
const emcmake = env.EMCMAKE || 'emcmake';
const jobs = String(typeof availableParallelism === 'function' ? availableParallelism() : cpus().length);

function run(command, args) {
    console.log(`$ ${command} ${args.join(' ')}`);
    try {
        execFileSync(command, args, { stdio: 'inherit', env });
    } catch (error) {
        if (error.code === 'ENOENT') {
            console.error(`${command} not found: install Emscripten (Debian: ./setup.sh web)`);
        }
        process.exit(1);
    }
}

const simd = env.CODEONE_WASM_SIMD !== '0';
const flags = ['-O3', ...(simd ? ['-msimd128'] : [])];
run(emcmake, ['cmake', '-S', repo, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_C_FLAGS=${flags.join(' ')}`, `-DCMAKE_CXX_FLAGS=${flags.join(' ')}`,
    '-DCODEONE_WERROR=ON', '-DCODEONE_BUILD_TESTS=OFF', '-DCODEONE_BUILD_IO=OFF',
    '-DCODEONE_BUILD_TOOLS=OFF', '-DCODEONE_BUILD_BENCH=OFF', '-DCODEONE_BUILD_PYTHON=OFF']);
run('cmake', ['--build', buildDir, '--target', 'codeone_core', '-j', jobs]);

mkdirSync(dirname(output), { recursive: true });
const exported = ['input', 'request', 'read', 'result_count', 'result', 'release', 'version']
    .map((name) => `_codeone_web_${name}`);
run(emcc, [...flags, '-Wall', '-Wextra', '-Werror', '-I', join(repo, 'include'),
    join(web, 'src', 'codeone_web.c'), join(buildDir, 'libcodeone_core.a'),
    '--no-entry', '-sSTANDALONE_WASM=1', '-sALLOW_MEMORY_GROWTH=1', '-sMAXIMUM_MEMORY=4GB',
    `-sEXPORTED_FUNCTIONS=${exported.join(',')}`, '-o', output]);

const bytes = statSync(output).size;
const gzipped = gzipSync(readFileSync(output), { level: 9 }).length;
console.log(`${output}: ${bytes} bytes, ${gzipped} gzipped`);
