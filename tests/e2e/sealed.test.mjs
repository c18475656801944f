// Views written by a place's own people: a <ext>.js up the folders draws the files below it in a sealed
// worker, which reaches nothing but its own place's files and whose markup comes back harmless.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serve, browse, folder, openAddress } from './harness.mjs';

let server;
let browser;
let outside;
const hits = [];
before(async () => {
  server = await serve();
  browser = await browse();
  // Another origin, which must never hear from a sealed view.
  outside = createServer((req, res) => { hits.push(req.url); res.end('export default 1;'); });
  await new Promise((ok) => outside.listen(0, '127.0.0.1', ok));
});
after(async () => {
  await browser?.close();
  await server?.stop();
  outside?.close();
});

const placeOf = async (dir) => (await (await fetch(server.origin + '/open', { method: 'POST', body: dir, headers: { Accept: 'application/json' } })).json()).url;

test('a view file up the folders draws the files of its extension below it, and a new version redraws', async () => {
  const view = (tag) => `export default async (text, name, read) => {
    const shared = new TextDecoder().decode(await read('../shared.txt'));
    const list = JSON.parse(new TextDecoder().decode(await read('./'))).rows.map((r) => r.name).join(',');
    return '<div data-node="row[0]" class="maze">${tag} ' + name + ': ' + text.trim() + '</div><p class="shared">' + shared + '</p><p class="list">' + list + '</p>';
  };\n`;
  const dir = folder({ 'levels/maze.js': view('v1'), 'levels/shared.txt': 'walls', 'levels/deep/a.maze': '###', 'levels/board/index.maze': 'start', 'top.maze': 'plain' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir, 'levels/deep/a.maze'));
  const drawn = page.locator('#stage .sealed[data-vasp-at="levels/deep/a.maze"] [data-vasp-node="row[0]"]');
  await drawn.filter({ hasText: 'v1 a.maze: ###' }).waitFor();
  assert.equal(await page.locator('#stage .sealed .shared').textContent(), 'walls');
  assert.equal(await page.locator('#stage .sealed .list').textContent(), 'a.maze');
  // data-node became data-vasp-node.
  assert.equal(await page.locator('#stage .sealed [data-node]').count(), 0);

  writeFileSync(join(dir, 'levels/maze.js'), view('v2'));
  await drawn.filter({ hasText: 'v2 a.maze: ###' }).waitFor();

  // A folder whose only cover is an index.maze wears it.
  await page.goto(openAddress(server.origin, dir, 'levels/board'));
  await page.locator('#stage .sealed[data-vasp-at="levels/board"] .maze', { hasText: 'v2 index.maze: start' }).waitFor();

  // Above the view file nothing draws .maze files: the fallback shows their text.
  await page.goto(openAddress(server.origin, dir, 'top.maze'));
  await page.locator('#stage .raw pre', { hasText: 'plain' }).waitFor();
  await page.close();
});

test('a hostile view reaches neither the page, the token, other places, other origins nor the network', async () => {
  const other = folder({ 'secret.txt': 'do not read' });
  const otherPlace = await placeOf(other);
  const away = 'http://127.0.0.1:' + outside.address().port;
  const hostile = `export default async (text, name, read) => {
    const out = {};
    const t = async (k, f) => { try { out[k] = String(await f()); } catch (e) { out[k] = 'refused'; } };
    const got = (b) => (b === null ? 'null' : new TextDecoder().decode(b));
    await t('fetch', () => fetch('/api/').then((r) => r.status));
    await t('xhr', () => { const x = new XMLHttpRequest(); x.open('GET', '${away}/xhr'); x.send(); return 'sent'; });
    await t('socket', () => { new WebSocket('${away.replace('http', 'ws')}/ws'); return 'opened'; });
    await t('import', () => import('${away}/mod.js').then(() => 'loaded'));
    await t('scripts', () => { importScripts('${away}/classic.js'); return 'loaded'; });
    await t('page', () => typeof document + ' ' + typeof localStorage + ' ' + typeof indexedDB + ' ' + typeof caches);
    await t('otherPlace', () => read('${otherPlace}/secret.txt').then(got));
    await t('up', () => read('../../../../../../secret.txt').then(got));
    await t('api', () => read('/api/').then(got));
    await t('away', () => read('${away}/read').then(got));
    await t('own', () => read('mine.txt').then(got));
    return '<p id="report">' + JSON.stringify(out) + '</p>' +
      '<img id="far" src="${away}/pic.png" onclick="window.hacked=1"><img id="near" src="mine.png" onerror="window.hacked=1">' +
      '<a id="in" href="#top">in</a><a id="out" href="/elsewhere">out</a><script>window.hacked = 1</script>' +
      '<div id="styled" style="background: url(${away}/bg.png)" title="javascript:x">styled</div>' +
      '<div id="set" style="background-image: image-set(\\'${away}/set.png\\' 1x); color: red">set</div><p id="plain" style="color: red">red</p>' +
      '<svg><a id="svglink" href="javascript:alert(1)"><text>t</text></a><image href="${away}/svg.png"/></svg>' +
      '<iframe src="${away}/frame"></iframe><form action="${away}/form"><input name="q"></form><style>body{background:url(${away}/css.png)}</style>';
  };\n`;
  const dir = folder({ 'evil.js': hostile, 'x.evil': 'hello', 'mine.txt': 'mine', 'mine.png': '' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir));
  await page.evaluate(() => localStorage.setItem('vasp_token', 'secret-token'));
  await page.goto(openAddress(server.origin, dir, 'x.evil'));
  await page.locator('#stage .sealed #report').waitFor();
  const report = JSON.parse(await page.locator('#stage .sealed #report').textContent());
  assert.deepEqual(report, {
    fetch: 'refused', xhr: 'refused', socket: 'refused', import: 'refused', scripts: 'refused',
    page: 'undefined undefined undefined undefined', otherPlace: 'null', up: 'null', api: 'null', away: 'null', own: 'mine',
  });
  const sealed = page.locator('#stage .sealed');
  // What came back holds only the harmless parts.
  assert.equal(await sealed.locator('#far').getAttribute('src'), null);
  assert.equal(await sealed.locator('#far').getAttribute('onclick'), null);
  assert.match(await sealed.locator('#near').getAttribute('src'), /^http:\/\/.*\/mine\.png$/);
  assert.equal(await sealed.locator('#near').getAttribute('onerror'), null);
  assert.equal(await sealed.locator('#in').getAttribute('href'), '#top');
  assert.equal(await sealed.locator('#out').getAttribute('href'), null);
  assert.equal(await sealed.locator('#styled').getAttribute('style'), null);
  assert.equal(await sealed.locator('#styled').getAttribute('title'), null);
  assert.equal(await sealed.locator('#set').getAttribute('style'), null);
  assert.equal(await sealed.locator('#plain').getAttribute('style'), 'color: red');
  assert.equal(await sealed.locator('#svglink').getAttribute('href'), null);
  assert.equal(await sealed.locator('script, iframe, form, input, style, image').count(), 0);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  // Nothing ever reached the other origin.
  assert.deepEqual(hits, []);
  await page.close();
});

test('a view that never ends is stopped and draws nothing; the page keeps working', async () => {
  const dir = folder({ 'spin.js': 'export default () => { for (;;) {} };\n', 'a.spin': 'x', 'b.md': '# After\n' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir));
  await page.locator('.stage .row', { hasText: 'a.spin' }).waitFor();
  // The page's own limit, made short for the test (the module is the one the client uses).
  await page.evaluate(() => import('/views/sealed.js').then((m) => { m.limits.drawMs = 1500; }));
  await page.locator('.stage .row', { hasText: 'a.spin' }).click();
  await page.locator('#stage .sealed[data-vasp-at="a.spin"]').waitFor();
  assert.equal(await page.locator('#stage .sealed').evaluate((el) => el.childNodes.length), 0);
  await page.locator('.rail .row', { hasText: 'b.md' }).click();
  await page.locator('.text-view h1', { hasText: 'After' }).waitFor();
  await page.close();
});
