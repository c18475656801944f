// Books and timelines in Debian's chromium, each next to a peer in the same run:
//  1. a book of about 300 pages, from navigation until its last spread is laid out, against chromium
//     showing the same manuscript as one plain HTML page (goal: ours under 2 s);
//  2. a timeline of 500 clips, from navigation until it can play, against navigating to a bare page
//     that fetches and decodes the same sounds and loads the same pictures (goal: ours under 2 s).
// Run: tools/install && cmake --build build --target quorbel && node bench/formats.mjs
import { mkdtempSync, mkdirSync, writeFileSync, rmSync, chmodSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';
import { serve, browse, openAddress } from '../tests/e2e/harness.mjs';

const ROUNDS = +(process.env.VASP_BENCH_ROUNDS || 3);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const work = mkdtempSync(join(tmpdir(), 'vasp-bench-'));
chmodSync(work, 0o755);
const put = (p, body) => { mkdirSync(join(work, p, '..'), { recursive: true }); writeFileSync(join(work, p), body); };

// A manuscript of 17 chapters of varied sentences: about 300 pages at 148 × 210 mm.
const WORDS = 'the of a hill sea wind grass stone light over under walked morning evening quiet river bright field long road far near old new house garden window'.split(' ');
let seed = 7;
const rand = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
const sentence = () => { const s = Array.from({ length: 8 + rand(14) }, () => WORDS[rand(WORDS.length)]).join(' '); return s[0].toUpperCase() + s.slice(1) + '.'; };
const para = () => Array.from({ length: 3 + rand(5) }, sentence).join(' ');
const md = ['# The Long Book', 'by the bench'];
for (let c = 1; c <= 17; c++) {
  md.push('## Chapter ' + c);
  for (let p = 0; p < 80; p++) md.push(p % 20 === 19 ? '### A turn ' + p : para());
}
put('book/index.book', 'page 148x210\n');
put('book/book.md', md.join('\n\n'));
put('plain/book.html', '<!doctype html><meta charset="utf-8"><style>body{font:12pt Georgia,serif;columns:2;max-width:60rem}</style>' +
  md.map((l) => l.startsWith('#') ? '<h2>' + l.replace(/^#+ /, '') + '</h2>' : '<p>' + l + '</p>').join('\n') + '<p id="end">end</p>');

// A timeline of 500 clips over 5 pictures, 5 sounds and 5 texts.
function wav(seconds, rate = 22050) {
  const n = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + 2 * n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + 2 * n, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(2 * rate, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(5000 * Math.sin(i / 7)), 44 + 2 * i);
  return b;
}
function png(w, h) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(w * 3, 120)]);
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([len, Buffer.from(type), data, crc]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'binary'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.concat(Array(h).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}
const lines = ['1920x1080'];
for (let i = 0; i < 5; i++) {
  put(`film/p${i}.png`, png(320, 180));
  put(`film/s${i}.wav`, wav(2 + i));
  put(`film/t${i}.md`, Array.from({ length: 6 }, sentence).join('\n'));
}
for (let i = 0; i < 500; i++) {
  const k = i % 15;
  const src = k < 5 ? `p${k}.png` : k < 10 ? `s${k - 5}.wav#gain=0.5&loop=2` : `t${k - 10}.md`;
  lines.push((i * 0.8).toFixed(2) + ' ' + src);
}
put('film/index.timeline', lines.join('\n') + '\n');

const server = await serve();
const browser = await browse();
console.log('load average at start:', loadavg()[0].toFixed(2));

async function timed(url, ready) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const t0 = Date.now();
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(ready, null, { timeout: 60000, polling: 'raf' });
  const ms = Date.now() - t0;
  await page.close();
  return ms;
}

const book = [];
const plain = [];
const film = [];
const bare = [];
for (let r = 0; r < ROUNDS; r++) {
  book.push(await timed(openAddress(server.origin, work, 'book'), () => {
    const v = document.querySelector('.book-view');
    return v && v.book && document.querySelector(`.book-spread[data-at="${v.book.spreads.length - 1}"]`);
  }));
  plain.push(await timed(openAddress(server.origin, work, 'plain/book.html'), () => {
    const f = document.querySelector('.page-view iframe');
    try { return f && f.contentDocument && f.contentDocument.getElementById('end'); } catch { return false; }
  }));
  film.push(await timed(openAddress(server.origin, work, 'film'), () => {
    const v = document.querySelector('.timeline-view');
    return v && v.player && v.player.timeline.total > 0;
  }));
  // The peer: the same files fetched, decoded and loaded by a bare page of the same origin.
  const page = await browser.newPage();
  const t0 = Date.now();
  await page.goto(server.origin + '/robots.txt');
  bare.push(await page.evaluate(async ({ dir }) => {
    const res = await fetch('/open', { method: 'POST', body: dir });
    const place = (await res.text()).trim().replace(/\/$/, '');
    const ac = new OfflineAudioContext(1, 1, 44100);
    await fetch(place + '/film/', { headers: { Accept: 'application/json' } }).then((r) => r.json());
    await fetch(place + '/film/index.timeline').then((r) => r.text());
    const jobs = [];
    for (let i = 0; i < 5; i++) {
      jobs.push(fetch(place + `/film/s${i}.wav`).then((r) => r.arrayBuffer()).then((b) => ac.decodeAudioData(b)));
      jobs.push(fetch(place + `/film/t${i}.md`).then((r) => r.text()));
      jobs.push(new Promise((ok) => { const img = new Image(); img.onload = ok; img.onerror = ok; img.src = place + `/film/p${i}.png`; }));
    }
    await Promise.all(jobs);
  }, { dir: work }).then(() => Date.now() - t0));
  await page.close();
}

const pages = await (async () => {
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, work, 'book'));
  await page.waitForFunction(() => document.querySelector('.book-view')?.book, null, { timeout: 60000 });
  const n = await page.evaluate(() => document.querySelector('.book-view').book.spreads.length);
  await page.close();
  return 2 * n;
})();

const row = (name, ours, peer, goal) => console.log(`${name.padEnd(34)} ours ${String(ours).padStart(6)} ms   peer ${String(Math.round(peer)).padStart(6)} ms   ratio ${(ours / peer).toFixed(2)}   goal ${goal}: ${ours <= 2000 ? 'met' : 'missed'}`);
row(`book of ${pages} pages, last spread`, median(book), median(plain), 'under 2000 ms');
row('timeline of 500 clips, can play', median(film), median(bare), 'under 2000 ms');
console.log('load average at end:', loadavg()[0].toFixed(2));

await browser.close();
await server.stop();
rmSync(work, { recursive: true, force: true });
