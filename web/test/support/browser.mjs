// Debian's Chromium (or the one CODEONE_CHROMIUM names), headless, driven by playwright-core:
// nothing is downloaded, the profile is fresh, and the browser reaches no network.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export function chromiumPath() {
    const named = process.env.CODEONE_CHROMIUM;
    if (named) {
        if (!existsSync(named)) throw new Error(`CODEONE_CHROMIUM=${named}: no such file`);
        return named;
    }
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
        try {
            return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
        } catch {
            // not on PATH
        }
    }
    throw new Error('no Chromium found: install Debian\'s chromium (./setup.sh web) or set CODEONE_CHROMIUM');
}

/** A browser context in a fresh profile; `args` adds command-line switches. Resolves to
 * {context, close}. */
export async function launch({ args = [], permissions = [] } = {}) {
    const profile = mkdtempSync(join(tmpdir(), 'codeone-chromium-'));
    const switches = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', ...args];
    if (process.getuid?.() === 0) switches.push('--no-sandbox');
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: chromiumPath(),
        headless: true,
        args: switches,
        permissions,
        viewport: { width: 1000, height: 900 },
    });
    return {
        context,
        async close() {
            await context.close();
            rmSync(profile, { recursive: true, force: true });
        },
    };
}

/** Collects a page's console errors and uncaught exceptions, to be reported by a test. */
export function pageErrors(page) {
    const errors = [];
    page.on('pageerror', (error) => errors.push(`uncaught: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') errors.push(`console: ${message.text()}`);
    });
    return errors;
}
