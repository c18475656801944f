// Views in Debian's chromium, against the browser showing the same file as plain text, side by side:
//  1. a 5 MB Markdown file, from navigation until its view has drawn it (goal: ratio <= 2);
//  2. a 50,000-row CSV file, from navigation until its first rows show (goal: ratio <= 2).
// The peer is chromium opening the same bytes served as text/plain by a bare node server.
// Run: tools/install && cmake --build build --target quorbel && node bench/views.mjs
import { createServer } from 'node:http';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { serve, browse, openAddress } from '../tests/e2e/harness.mjs';

const ROUNDS = +(process.env.VASP_BENCH_ROUNDS || 5);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const work = mkdtempSync(join(tmpdir(), 'vasp-bench-views-'));
let md = '';
for (let i = 0; md.length < 5e6; i++) md += `## Section ${i}\n\nSome *words* in a paragraph, number ${i}, with a [link](a.md).\n\n- one\n- two\n\n`;
writeFileSync(join(work, 'big.md'), md);
let csv = 'id,name,amount,when\n';
for (let i = 0; i < 50000; i++) csv += `${i},name ${i},${(i * 7) % 1000}.50,2024-01-${String(1 + (i % 28)).padStart(2, '0')}\n`;
writeFileSync(join(work, 'big.csv'), csv);

const plain = createServer((req, res) => {
  const name = req.url.slice(1);
  if (!['big.md', 'big.csv'].includes(name)) { res.statusCode = 404; res.end(); return; }
  res.setHeader('Content-Type', 'text/plain; charset=utf-8');
  res.end(readFileSync(join(work, name)));
});
await new Promise((ok) => plain.listen(0, '127.0.0.1', ok));
const plainOrigin = 'http://127.0.0.1:' + plain.address().port;

const server = await serve();
const browser = await browse();
console.log('load average at start:', loadavg()[0].toFixed(2));

async function time(url, sel) {
  const page = await browser.newPage();
  const t0 = Date.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.locator(sel).first().waitFor({ timeout: 120000 });
  const ms = Date.now() - t0;
  await page.close();
  return ms;
}

for (const [name, sel] of [['big.md', '.text-view .md h2'], ['big.csv', '.table-view td']]) {
  const ours = [];
  const peer = [];
  for (let r = 0; r < ROUNDS; r++) {
    ours.push(await time(openAddress(server.origin, work, name), '#stage ' + sel));
    peer.push(await time(plainOrigin + '/' + name, 'body pre'));
  }
  const a = median(ours);
  const b = median(peer);
  console.log(`${name}: view ${a} ms, plain text ${b} ms, ratio ${(a / b).toFixed(2)} (goal <= 2)`);
}

await browser.close();
await server.stop();
plain.close();
rmSync(work, { recursive: true, force: true });
