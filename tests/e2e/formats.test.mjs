// The kinds a folder can wear, as a person sees them: a deck presents and prints, a timeline plays
// to its end in time with its sound, a research board draws its ties, a book typesets and prints,
// and the make menu makes each.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';
import { serve, browse, folder, openAddress } from './harness.mjs';

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await browse();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// wav: a mono 16-bit tone of the given seconds.
function wav(seconds, rate = 44100) {
  const n = Math.round(seconds * rate);
  const b = Buffer.alloc(44 + 2 * n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + 2 * n, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(2 * rate, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(6000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return b;
}

// png: a flat picture of w × h.
function png(w, h, rgb = [200, 80, 40]) {
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => rgb).flat())]);
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), data])));
    return Buffer.concat([len, Buffer.from(type), data, crc]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'binary'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.concat(Array(h).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}

// pdfPages: the sizes of a PDF's pages in points, from their media boxes.
function pdfPages(pdf) {
  const text = pdf.toString('latin1');
  return [...text.matchAll(/\/Type\s*\/Page\b[^s][\s\S]*?\/MediaBox\s*\[\s*([\d.\s-]+)\]/g)].map((m) => {
    const [x0, y0, x1, y1] = m[1].trim().split(/\s+/).map(Number);
    return [Math.round(x1 - x0), Math.round(y1 - y0)];
  });
}

// printed: Ctrl+P lays out the sheets; the browser's print dialog is counted instead of shown, and
// the sheets are saved as a PDF the way the dialog would.
async function printed(page) {
  await page.evaluate(() => { window.print = () => { window.printed = (window.printed || 0) + 1; }; });
  await page.keyboard.press('Control+p');
  await page.locator('.print-sheets[data-ready]').waitFor({ state: 'attached' });
  assert.equal(await page.evaluate(() => window.printed), 1);
  return page.pdf({ preferCSSPageSize: true, printBackground: true });
}

const slide = (title) => `<!doctype html>\n<html>\n<head>\n<title>${title}</title>\n<link rel="stylesheet" href="deck.css">\n</head>\n<body>\n<h1>${title}</h1>\n</body>\n</html>\n`;

test('a deck of three slides shows its first, presents them with the keys, prints one a page and adds the next slide', async () => {
  const dir = folder({ 'talk/index.deck': '', 'talk/deck.css': 'h1 { font-size: 7rem; }', 'talk/001.html': slide('One'),
    'talk/002.html': slide('Two'), 'talk/010.html': slide('Ten'), 'talk/notes.md': 'not a slide' });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(openAddress(server.origin, dir, 'talk'));
  await page.locator('.deck-info', { hasText: '3 slides' }).waitFor();
  assert.match(await page.locator('.deck-face iframe').getAttribute('src'), /talk\/001\.html/);

  await page.locator('.deck-present').click();
  const show = page.locator('.deck-show');
  await show.waitFor();
  const at = () => show.getAttribute('data-at');
  const title = () => page.frameLocator('.deck-show iframe').locator('h1').textContent();
  assert.equal(await title(), 'One');
  for (const [key, want, h1] of [['ArrowRight', '2', 'Two'], ['ArrowRight', '3', 'Ten'], ['ArrowRight', '3', 'Ten'],
    ['ArrowLeft', '2', 'Two'], ['Home', '1', 'One'], ['End', '3', 'Ten']]) {
    await page.keyboard.press(key);
    assert.equal(await at(), want, key);
    await page.waitForFunction((t) => document.querySelector('.deck-show iframe')?.contentDocument?.querySelector('h1')?.textContent === t, h1);
  }
  await page.keyboard.press('Escape');
  await show.waitFor({ state: 'detached' });

  const pdf = await printed(page);
  assert.deepEqual(pdfPages(pdf), [[1440, 810], [1440, 810], [1440, 810]]);

  await page.keyboard.press('n');
  await page.locator('.make-menu .item', { hasText: 'slide' }).click();
  await page.waitForURL((u) => u.pathname === '/talk/011.html');
  assert.equal(readFileSync(join(dir, 'talk/011.html'), 'utf8'),
    '<!doctype html>\n<html>\n<head>\n<link rel="stylesheet" href="deck.css">\n</head>\n<body>\n<h1>Untitled</h1>\n');
  await page.close();
});

test('a timeline of a picture, a sound and a text plays to its end on the clock of its sound', async () => {
  const dir = folder({
    'film/index.timeline': '1280x720\n0 still.png\n0 tone.wav#gain=0.5\n0.5 words.md\n2 gone.png\n1 shots/missing.png\n',
    'film/still.png': png(64, 36), 'film/tone.wav': wav(5), 'film/words.md': 'Hello, world.\nHere we go.\n',
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(openAddress(server.origin, dir, 'film'));
  const view = page.locator('.timeline-view');
  await view.waitFor();
  assert.equal(await page.locator('.tl-length').textContent(), '/ 0:05');
  assert.deepEqual(await page.locator('.tl-notes li').allTextContents(),
    ['line 5: no file "gone.png" beside the timeline', 'line 6: "shots/missing.png" could not be read']);
  const total = await page.evaluate(() => document.querySelector('.timeline-view').player.timeline.total);
  assert.ok(Math.abs(total - 5) < 1 / 60, 'total ' + total);

  const started = Date.now();
  await page.keyboard.press(' ');
  // While the clock is inside the text, its words light up in turn and the picture shows.
  await page.waitForFunction(() => document.querySelectorAll('.tl-word.lit').length >= 2);
  assert.equal(await page.locator('.tl-pic').isVisible(), true);
  await page.waitForFunction(() => document.querySelector('.timeline-view').dataset.ended != null, null, { timeout: 30000 });
  assert.ok(Date.now() - started >= 4900, 'it played in real time');
  await page.waitForFunction(() => document.querySelector('.timeline-view').player.ended.length > 0);
  const { ended, heard } = await page.evaluate(() => {
    const v = document.querySelector('.timeline-view');
    return { ended: Number(v.dataset.ended), heard: v.player.ended };
  });
  // The player stops on the frame its sound ends on, and the sound's end was heard when the clock
  // said 5 s: never before it by more than a frame, and after it only by the time the ended event
  // takes to reach the page on a busy machine.
  assert.ok(ended >= 5 && ended - 5 < 0.1, 'ended at ' + ended);
  assert.equal(heard.length, 1);
  assert.ok(heard[0].clock > 5 - 1 / 60 && heard[0].clock < 5 + 0.1, 'the sound ended at ' + heard[0].clock);
  assert.equal(await page.locator('.tl-time').textContent(), '0:05');

  // Seeking: a click in the middle of the track moves the clock there.
  const box = await page.locator('.tl-track').boundingBox();
  await page.mouse.click(box.x + box.width * 0.2, box.y + box.height / 2);
  const clock = Number(await view.getAttribute('data-clock'));
  assert.ok(Math.abs(clock - 1) < 0.1, 'seeked to ' + clock);
  assert.equal(await page.locator('.tl-pic').isVisible(), true);
  await page.close();
});

test('a research board draws a tie wherever one card names another, both ways as one', async () => {
  const dir = folder({
    'board/index.research': '',
    'board/storage.md': 'title: Grid storage\nWhy batteries beat pumped hydro for solar panels.\n',
    'board/solar-panels.md': '# Panels\nThey feed the grid storage and lift rockets.\n',
    'board/rocket.png': png(40, 30),
    'board/faq.md': 'Nothing names this one by its name.\n',
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(openAddress(server.origin, dir, 'board'));
  await page.locator('.research-view[data-settled]').waitFor();
  assert.deepEqual(await page.locator('.rb-card .rb-name').allTextContents(), ['faq.md', 'rocket.png', 'solar-panels.md', 'storage.md']);
  const ties = await page.locator('.rb-tie').evaluateAll((gs) => gs.map((g) => [g.dataset.from, g.dataset.to, g.dataset.both, g.querySelectorAll('circle').length, g.querySelector('path').getAttribute('d')]));
  assert.deepEqual(ties.map((t) => t.slice(0, 4)), [['solar-panels.md', 'rocket.png', '0', 1], ['solar-panels.md', 'storage.md', '1', 2]]);
  for (const t of ties) assert.match(t[4], /^M[-\d.]+,[-\d.]+ Q[-\d.]+,[-\d.]+ [-\d.]+,[-\d.]+$/);
  // Every card is inside the view once fitted.
  const view = await page.locator('.research-view').boundingBox();
  for (const b of await page.locator('.rb-card').evaluateAll((cs) => cs.map((c) => c.getBoundingClientRect().toJSON()))) {
    assert.ok(b.left >= view.x && b.right <= view.x + view.width + 1 && b.top >= view.y && b.bottom <= view.y + view.height + 1);
  }
  await page.locator('.rb-card', { hasText: 'rocket.png' }).hover();
  assert.equal(await page.locator('.rb-tie.lit').count(), 1);
  await page.locator('.rb-card', { hasText: 'storage.md' }).click();
  await page.waitForURL((u) => u.pathname === '/board/storage.md');
  await page.close();
});

test('a book of a few chapters typesets into spreads and prints each page at trim and bleed', async () => {
  const para = (n) => Array.from({ length: n }, (_, i) => 'The road ran over the hill and down to the sea, word ' + i + '.').join(' ');
  const md = ['# A Small Book', 'by Someone', ...['The Hill', 'The Sea', 'Home'].flatMap((c) => ['## ' + c, para(20), '### a turn', para(12), '![a field](field.png)', para(8)])].join('\n\n');
  const dir = folder({ 'story/index.book': 'page 148x210\nmargin 16\nbleed 3\npage A5\n\nthe sea\n  paper #0B3C8A\n  ink #ffffff\n',
    'story/book.md': md, 'story/field.png': png(60, 30) });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(openAddress(server.origin, dir, 'story'));
  await page.locator('.book-spread').first().waitFor();
  assert.deepEqual(await page.locator('.book-notes li').allTextContents(), ['line 4 of index.book: page wants WIDTHxHEIGHT in millimetres, like 151x216']);
  const types = await page.locator('.book-spread').evaluateAll((s) => s.map((x) => x.dataset.type));
  assert.equal(types.filter((t) => t === 'opening').length, 4);
  assert.ok(types.length % 2 === 1 && types.length >= 7, types.join(' '));
  // Only the opening of "The Sea" wears its own paper.
  const papers = await page.locator('.book-spread').evaluateAll((s) => s.map((x) => x.querySelector('rect').getAttribute('fill')));
  assert.deepEqual(papers.filter((p) => p !== '#fff'), ['#0B3C8A']);
  // Text is set inside the margins of its pages, and the pictures sit in the columns.
  const outside = await page.locator('.book-spread[data-type="text"] text:not(.folio)').evaluateAll((ts) => ts.filter((t) => {
    const x = +t.getAttribute('x');
    return x < 15.99 || (x > 148 - 16 && x < 148 + 16) || x > 296 - 16;
  }).length);
  assert.equal(outside, 0);
  assert.equal(await page.locator('.book-spread image').count(), 3);

  const pdf = await printed(page);
  const sizes = pdfPages(pdf);
  assert.equal(sizes.length, 2 * types.length);
  const mm = (v) => Math.round((v * 72) / 25.4);
  for (const s of sizes) assert.deepEqual(s, [mm(148 + 6), mm(210 + 6)]);
  await page.close();
});

test('a live page hung on a chapter is told the book, and its answer is what prints; one that never answers prints blank', async () => {
  const art = (answer) => '<!doctype html><body><p id="t">waiting</p><script>addEventListener("message", (e) => { const b = e.data && e.data.book; if (!b) return;' +
    ' document.getElementById("t").textContent = b.spreads.length + " spreads " + b.page.join("x") + " " + b.spreads.map((s) => s.type).join(",");' +
    (answer ? ' parent.postMessage({ picture: "<svg xmlns=\\"http://www.w3.org/2000/svg\\"><rect width=\\"10\\" height=\\"10\\" fill=\\"#0a0\\"/></svg>" }, "*");' : '') + ' });</script></body>';
  const dir = folder({ 'b/index.book': 'page 120x160\nthe hill art.html\ncover wrap.html\n', 'b/book.md': '## The Hill\n\nSome words.\n',
    'b/art.html': art(true), 'b/wrap.html': art(false) });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(openAddress(server.origin, dir, 'b'));
  const told = page.frameLocator('.book-spread[data-type="opening"] iframe').locator('#t');
  assert.equal(await told.filter({ hasNotText: 'waiting' }).textContent(), '4 spreads 120x160 cover,opening,text,text');
  await printed(page);
  const sheets = await page.locator('.print-sheet').evaluateAll((ss) => ss.map((s) => [s.querySelectorAll('.book-live').length, s.querySelectorAll('image[href^="data:image/svg+xml"]').length]));
  // The cover wrap prints alone and blank; the opening's two pages carry the page's own drawing.
  assert.deepEqual(sheets.slice(0, 3), [[0, 0], [0, 1], [0, 1]]);
  await page.close();
});

test('the make menu makes a new timeline, research board, book and deck, each drawn by its view', async () => {
  const dir = folder({ 'keep.md': 'x' });
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  for (const [label, ext, drawn, also] of [['timeline', 'timeline', '.timeline-view', []], ['research', 'research', '.research-view', []],
    ['book', 'book', '.book-view', []], ['deck', 'deck', '.deck-view', ['deck.css', '001.html']]]) {
    await page.goto(openAddress(server.origin, dir));
    await page.locator('.stage .row', { hasText: 'keep.md' }).waitFor();
    await page.keyboard.press('n');
    await page.locator('.make-menu .item', { hasText: label }).click();
    await page.waitForURL((u) => /^\/Untitled(%20\d)?$/.test(u.pathname));
    const name = decodeURIComponent(new URL(page.url()).pathname.slice(1));
    await page.locator(drawn).waitFor();
    assert.equal(readFileSync(join(dir, name, 'index.' + ext), 'utf8'), '');
    for (const f of also) assert.ok(existsSync(join(dir, name, f)), f);
  }
  await page.locator('.deck-face iframe').waitFor();
  assert.equal(await page.frameLocator('.deck-face iframe').locator('h1').textContent(), 'Untitled');
  await page.close();
});
