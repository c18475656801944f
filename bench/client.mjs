// The web client in Debian's chromium, peers side by side in one run:
//  1. a folder of 10,000 files, from navigation to its first rows painted, against chromium showing
//     nginx's autoindex page of the same folder (goal: ratio <= 1.0);
//  2. a file written on disk until the open page shows it, p50 over 100 writes, against the same
//     event's arrival at a bare event-stream client (goal: ratio <= 1.5);
//  3. the bytes of JavaScript and CSS the boot loads before the first rows, gzip-compressed
//     (goal: under 150 KB).
// Run: tools/install bench && cmake --build build --target quorbel && node bench/client.mjs
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import net from 'node:net';
import { serve, browse, openAddress } from '../tests/e2e/harness.mjs';

const ROUNDS = +(process.env.VASP_BENCH_ROUNDS || 5);
const ONLY = process.env.VASP_BENCH_ONLY || '';
const WRITES = +(process.env.VASP_BENCH_WRITES || 100);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const freePort = () => new Promise((ok) => { const s = net.createServer().listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => ok(p)); }); });

const work = mkdtempSync(join(tmpdir(), 'vasp-bench-'));
import { chmodSync } from 'node:fs';
chmodSync(work, 0o755);
const big = join(work, 'big');
mkdirSync(big);
for (let i = 0; i < 10000; i++) writeFileSync(join(big, `file-${String(i).padStart(5, '0')}.txt`), '');
const liveDir = join(work, 'live');
mkdirSync(liveDir);
writeFileSync(join(liveDir, 'live.md'), '# start\n');

// nginx with autoindex over the same folder.
const nport = await freePort();
mkdirSync(join(work, 'nginx'));
const conf = join(work, 'nginx', 'nginx.conf');
writeFileSync(conf, `daemon off; worker_processes 1; pid ${work}/nginx/pid; error_log ${work}/nginx/error.log;
events {} http { access_log off; server { listen 127.0.0.1:${nport}; root ${work}; location / { autoindex on; } } }`);
const nginx = spawn('nginx', ['-c', conf, '-p', join(work, 'nginx')], { stdio: 'ignore' });

const server = await serve();
const browser = await browse();
console.log('load average at start:', loadavg()[0].toFixed(2));

// 1. First rows of 10,000 files.
async function firstRows(url, sel) {
  const page = await browser.newPage();
  const t0 = Date.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.locator(sel).first().waitFor();
  const ms = Date.now() - t0;
  await page.close();
  return ms;
}
await new Promise((ok) => setTimeout(ok, 300));
const ours = [];
const theirs = [];
for (let r = 0; r < (ONLY && ONLY !== 'rows' ? 0 : ROUNDS); r++) {
  const pair = [
    async () => ours.push(await firstRows(openAddress(server.origin, big), '.stage .row')),
    async () => theirs.push(await firstRows(`http://127.0.0.1:${nport}/big/`, 'a[href="file-00000.txt"]')),
  ];
  if (r % 2) pair.reverse();
  for (const f of pair) await f();
}
const a = median(ours);
const b = median(theirs);
console.log(`first rows of 10,000 files: ${a} ms, nginx autoindex ${b} ms, ratio ${(a / b).toFixed(2)} (goal <= 1.0)`);

// 3. Boot bytes before the first rows.
{
  const page = await browser.newPage();
  let bytes = 0;
  let raw = 0;
  let counting = true;
  page.on('response', async (res) => {
    const type = res.request().resourceType();
    if (!counting || (type !== 'script' && type !== 'stylesheet')) return;
    try { const body = await res.body(); raw += body.length; bytes += gzipSync(body, { level: 9 }).length; } catch {}
  });
  await page.goto(openAddress(server.origin, big));
  await page.locator('.stage .row').first().waitFor();
  counting = false;
  await page.waitForTimeout(200);
  console.log(`boot JavaScript and CSS before the first rows: ${(bytes / 1000).toFixed(1)} KB gzip (${(raw / 1000).toFixed(1)} KB raw; goal < 150 KB)`);
  await page.close();
}

// 2. A write on disk until the page shows it, against a bare stream client.
{
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, liveDir, 'live.md'));
  await page.locator('.text-view h1', { hasText: 'start' }).waitFor();
  const base = await page.evaluate(() => import('/core/state.js').then((m) => m.state.root.url));
  const ac = new AbortController();
  const res = await fetch(base + '/.vasp/here/bench-bare', { headers: { Accept: 'text/event-stream' }, signal: ac.signal });
  const reader = res.body.getReader();
  const dec = new TextDecoder();
  let buf = '';
  const waiters = [];
  (async () => {
    for (;;) {
      const { value, done } = await reader.read().catch(() => ({ done: true }));
      if (done) return;
      buf += dec.decode(value, { stream: true });
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, i);
        buf = buf.slice(i + 1);
        if (line.startsWith('data: ') && line.includes('"live.md"')) { const now = Date.now(); waiters.splice(0).forEach((w) => w(now)); }
      }
    }
  })();
  const pageTimes = [];
  const bareTimes = [];
  for (let i = 1; i <= WRITES; i++) {
    const word = 'w' + i;
    const shown = page.waitForFunction((w) => [...document.querySelectorAll('.text-view h1')].some((h) => h.textContent === w),
      word, { polling: 'raf', timeout: 30000 }).then(() => Date.now());
    const bare = new Promise((ok) => waiters.push(ok));
    await new Promise((ok) => setTimeout(ok, 20));
    const t0 = Date.now();
    writeFileSync(join(liveDir, 'live.md'), '# ' + word + '\n');
    const [tp, tb] = await Promise.all([shown, bare]);
    if (process.env.VASP_BENCH_VERBOSE) console.log(word, tp - t0, tb - t0);
    pageTimes.push(tp - t0);
    bareTimes.push(tb - t0);
  }
  ac.abort();
  const p = median(pageTimes);
  const q = median(bareTimes);
  console.log(`disk write to page shown, p50 of ${WRITES}: ${p} ms, bare stream client ${q} ms, ratio ${(p / Math.max(q, 1)).toFixed(2)} (goal <= 1.5)`);
  await page.close();
}

await browser.close();
await server.stop();
nginx.kill();
rmSync(work, { recursive: true, force: true });
