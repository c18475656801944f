// Browser tests' harness: the real sidecar on a free port with a temporary HOME, Debian's chromium
// headless, and folders made for each test.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const bin = process.env.QUORBEL_BIN || join(top, 'build', 'bin', 'quorbel');

export const ARGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--autoplay-policy=no-user-gesture-required'];

// serve starts the sidecar; it lives until stop() closes its standard input.
export async function serve(env = {}) {
  const home = mkdtempSync(join(tmpdir(), 'vasp-e2e-'));
  const child = spawn(bin, ['serve'], {
    env: { ...process.env, HOME: home, QUORBEL_PORT: '0', ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const origin = await new Promise((ok, bad) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const i = out.indexOf('\n');
      if (i >= 0) ok(out.slice(0, i).trim());
    });
    child.on('exit', (code) => bad(new Error('quorbel ended with ' + code)));
  });
  const stop = async () => {
    const gone = new Promise((ok) => child.once('exit', ok));
    child.stdin.end();
    setTimeout(() => child.kill('SIGKILL'), 5000).unref();
    await gone;
    rmSync(home, { recursive: true, force: true });
    for (const dir of made.splice(0)) rmSync(dir, { recursive: true, force: true });
  };
  return { origin, home, stop };
}

// Pages wait at most 20 seconds for anything (the suite may share the machine with other tests).
export async function browse() {
  const b = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ARGS });
  const newContext = b.newContext.bind(b);
  b.newContext = async (o) => { const c = await newContext(o); c.setDefaultTimeout(20000); return c; };
  b.newPage = async (o) => { const c = await b.newContext(o); const p = await c.newPage(); p.on('close', () => c.close().catch(() => {})); return p; };
  return b;
}

const made = [];

// folder makes a folder of files (removed when the server stops) (path → text or Buffer); with git, it commits them first.
export function folder(files, { git = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'vasp-folder-'));
  made.push(dir);
  for (const [p, body] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, p)), { recursive: true });
    writeFileSync(join(dir, p), body);
  }
  if (git) {
    const g = (...a) => execFileSync('git', ['-C', dir, '-c', 'user.name=T', '-c', 'user.email=t@t', ...a], { stdio: 'ignore' });
    g('init', '-q');
    g('add', '-A');
    g('commit', '-qm', 'first');
  }
  return dir;
}

export const openAddress = (origin, dir, path = '') => origin + '/' + path.split('/').map(encodeURIComponent).join('/') + '?open=' + encodeURIComponent(dir);
