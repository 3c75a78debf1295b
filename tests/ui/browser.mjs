// Shared by the browser tests and the page benchmark: `corvana serve` as a
// child process, and Debian's chromium driven by playwright-core with a fresh
// profile and no network chatter of its own.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {spawn} from 'node:child_process';
import {chromium} from 'playwright-core';

export const CHROMIUM = process.env.CORVANA_CHROMIUM || '/usr/bin/chromium';
const FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// Starts `corvana serve` on a free port with its own data folder; gives
// {url, origin, dataDir, stop()}.
export async function startServe(binary, dataDir, env = {}, args = []) {
  fs.mkdirSync(dataDir, {recursive: true});
  const child = spawn(binary, ['serve', ...args], {
    env: {...process.env, CORVANA_DATA_DIR: dataDir, CORVANA_USAGE_URL: '', ...env},
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let err = '';
  let stopping = false;
  child.stderr.on('data', (d) => { err += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('corvana serve printed no address: ' + err)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[0]);
      }
    });
    child.on('exit', (code) => reject(new Error(`corvana serve ended (${code}): ${err}`)));
  });
  child.on('exit', (code, signal) => {
    if (!stopping) console.error(`corvana serve ended by itself (${code ?? signal}):\n${err}`);
  });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return {
    url, origin: new URL(url).origin, dataDir,
    // The exit status once the program ends by itself.
    exited,
    running: () => child.exitCode === null && child.signalCode === null,
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.on('exit', () => resolve());
      stopping = true;
      child.kill('SIGTERM');
    }),
  };
}

// A browser with a fresh profile; gives {context, page, close()}. The page
// records CSP violations, page errors and dialogs in page.problems.
export async function openBrowser(viewport = {width: 1360, height: 860}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvana-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM, headless: true, args: FLAGS, viewport,
  });
  const page = context.pages()[0] || await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push('page error: ' + e.message));
  page.on('dialog', (d) => {
    page.problems.push('dialog: ' + d.message());
    d.dismiss().catch(() => {});
  });
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/i.test(m.text())) page.problems.push('console: ' + m.text());
  });
  await page.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener('securitypolicyviolation',
                              (e) => window.__cspViolations.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  return {
    context, page,
    close: async () => {
      await context.close();
      fs.rmSync(profile, {recursive: true, force: true});
    },
  };
}
