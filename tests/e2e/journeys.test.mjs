// What a person does in the browser: open a folder, walk in and back, read and edit a Markdown
// file, see changes from disk arrive, see another tab point, reload and land in the same place.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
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

const rowNames = (page, sel = '.stage .row .name') => page.locator(sel).allTextContents();

test('a folder opens, a subfolder is walked into and back out with the back button, and a reload lands there again', async () => {
  const dir = folder({ 'notes.md': '# Notes\n', 'docs/a.md': '# A\n', 'docs/b.txt': 'b\n', '<img src=x onerror=alert(1)>.txt': 'x' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir));
  await page.locator('.stage .row', { hasText: 'docs/' }).waitFor();
  assert.deepEqual(await rowNames(page), ['docs/', '<img src=x onerror=alert(1)>.txt', 'notes.md']);
  // Names are text, never markup.
  assert.equal(await page.locator('.stage .row img[src=x]').count(), 0);

  await page.locator('.stage .row', { hasText: 'docs/' }).click();
  await page.waitForURL((u) => u.pathname === '/docs');
  await page.locator('.stage .row', { hasText: 'b.txt' }).waitFor();
  assert.deepEqual(await rowNames(page), ['a.md', 'b.txt']);
  assert.equal(new URL(page.url()).searchParams.get('open'), dir);

  await page.goBack();
  await page.waitForURL((u) => u.pathname === '/');
  await page.locator('.stage .row', { hasText: 'notes.md' }).waitFor();

  // A folder without git reports what changes on disk too.
  writeFileSync(join(dir, 'fresh.md'), 'x');
  await page.locator('.stage .row', { hasText: 'fresh.md' }).waitFor();

  await page.goForward();
  await page.locator('.stage .row', { hasText: 'a.md' }).waitFor();
  await page.locator('.stage .row', { hasText: 'a.md' }).click();
  await page.locator('.text-view h1', { hasText: 'A' }).waitFor();
  await page.reload();
  await page.locator('.text-view h1', { hasText: 'A' }).waitFor();
  assert.equal(new URL(page.url()).pathname, '/docs/a.md');
  await page.close();
});

test('a Markdown file is edited and saved, and a change made on disk appears without reloading', async () => {
  const dir = folder({ 'plan.md': '# Plan\n\nfirst\n' }, { git: true });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir, 'plan.md'));
  await page.locator('.text-view h1', { hasText: 'Plan' }).waitFor();

  await page.keyboard.press('e');
  const area = page.locator('textarea.source-edit');
  await area.waitFor();
  await area.fill('# Plan\n\nfirst\nsecond\n');
  await page.keyboard.press('Control+s');
  await page.locator('.status', { hasText: 'Saved' }).waitFor();
  assert.equal(readFileSync(join(dir, 'plan.md'), 'utf8'), '# Plan\n\nfirst\nsecond\n');
  await page.keyboard.press('Escape');

  writeFileSync(join(dir, 'plan.md'), '# Plan, again\n\nfrom disk\n');
  await page.locator('.text-view h1', { hasText: 'Plan, again' }).waitFor();
  // The row in the rail follows too.
  writeFileSync(join(dir, 'later.md'), 'new');
  await page.locator('.rail .row', { hasText: 'later.md' }).waitFor();
  await page.close();
});

test('a save that fails keeps the draft and says so; the next save weaves it in', async () => {
  const dir = folder({ 'w.md': 'one\n' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir, 'w.md'));
  await page.locator('.text-view p', { hasText: 'one' }).waitFor();
  await page.route('**/w.md', (route) => (route.request().method() === 'PUT' ? route.abort() : route.continue()));
  await page.locator('button.edit').click();
  await page.locator('textarea.source-edit').fill('one\ntwo\n');
  await page.locator('button.save').click();
  await page.locator('.status.bad', { hasText: 'your edit is kept' }).waitFor();
  assert.equal(readFileSync(join(dir, 'w.md'), 'utf8'), 'one\n');
  // Leaving now asks first.
  assert.equal(await page.evaluate(() => {
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  }), true);
  await page.unroute('**/w.md');
  await page.locator('button.save').click();
  await page.locator('.status', { hasText: 'Saved' }).waitFor();
  assert.equal(readFileSync(join(dir, 'w.md'), 'utf8'), 'one\ntwo\n');
  await page.close();
});

test("a second tab's cursor shows where it points", async () => {
  const dir = folder({ 'n.md': '# Head\n\nbody text\n' });
  const ctx = await browser.newContext();
  const one = await ctx.newPage();
  const two = await ctx.newPage();
  await one.goto(openAddress(server.origin, dir, 'n.md'));
  await two.goto(openAddress(server.origin, dir, 'n.md'));
  await one.locator('.faces .face').waitFor();
  await two.locator('.faces .face').waitFor();
  await two.locator('.text-view h1').hover();
  await two.mouse.move(420, 160);
  await two.locator('.text-view h1').hover({ position: { x: 20, y: 10 } });
  const face = one.locator('.cursor-layer .face');
  await face.waitFor();
  // The face sits on the heading the other tab points at.
  const box = await face.boundingBox();
  const head = await one.locator('.text-view h1').boundingBox();
  assert.ok(box.y >= head.y - 4 && box.y <= head.y + head.height, `face at ${box.y}, heading ${head.y}+${head.height}`);
  await ctx.close();
});

test('the make menu and a drop add files beside the others, under free names', async () => {
  const dir = folder({ 'Untitled.md': 'taken' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir));
  await page.locator('.stage .row', { hasText: 'Untitled.md' }).waitFor();
  await page.keyboard.press('n');
  await page.locator('.make-menu .item', { hasText: 'text' }).click();
  await page.waitForURL((u) => u.pathname === '/Untitled%202.md');
  assert.equal(readFileSync(join(dir, 'Untitled 2.md'), 'utf8'), '');
  await page.goBack();
  await page.locator('.stage .row', { hasText: 'Untitled 2.md' }).waitFor();
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(['dropped words'], 'Untitled.md'));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, cancelable: true }));
  });
  await page.locator('.stage .row', { hasText: 'Untitled 3.md' }).waitFor();
  assert.equal(readFileSync(join(dir, 'Untitled 3.md'), 'utf8'), 'dropped words');
  assert.equal(readFileSync(join(dir, 'Untitled.md'), 'utf8'), 'taken');
  await page.close();
});

test('a file too large to draw shows its size and a download link', async () => {
  const dir = folder({ 'big.txt': Buffer.alloc(21_000_000, 97) });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir, 'big.txt'));
  await page.locator('.too-big', { hasText: 'big.txt — 21.0 MB, too large to preview' }).waitFor();
  assert.equal(await page.locator('.too-big a[download]').count(), 1);
  await page.close();
});
