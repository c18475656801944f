// The client's edges a person rarely sees: the shell hand-over and window messages, the shell
// worker, the look taken from a front page, and pages in frames kept quiet until handed the stage.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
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

// A stand-in for the desktop shell's message channel, recording what the page posts.
const SHELL = `window.chrome = window.chrome || {};
window.chrome.webview = { postMessage: (m) => { (window.posted = window.posted || []).push(m); } };`;

test('inside the shell on https with empty storage, stored entries hop over from the plain origin once', async () => {
  const ctx = await browser.newContext({ ignoreHTTPSErrors: true });
  await ctx.addInitScript(SHELL);
  const page = await ctx.newPage();
  const plain = server.origin;
  const secure = plain.replace('http:', 'https:');
  await page.goto(plain + '/robots.txt');
  await page.evaluate(() => localStorage.setItem('vasp_word alice/notes', 'swordfish'));
  const seen = [];
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) seen.push(f.url()); });
  await page.goto(secure + '/');
  await page.waitForFunction(() => location.protocol === 'https:' && localStorage.getItem('vasp_word alice/notes') === 'swordfish');
  assert.ok(seen.some((u) => u.startsWith(plain + '/carry.html')), seen.join(' '));
  assert.ok(seen.some((u) => u.includes('#carried=')), seen.join(' '));
  assert.equal(new URL(page.url()).hash, '');
  assert.equal(await page.evaluate(() => localStorage.getItem('carried')), '1');
  await page.goto(plain + '/robots.txt');
  assert.equal(await page.evaluate(() => localStorage.length), 0);
  await ctx.close();
});

test('the shell is told "drag" and "zoom" from data-drag elements, and only from inside it', async () => {
  const dir = folder({ 'a.md': '# A\n' });
  for (const inShell of [true, false]) {
    const ctx = await browser.newContext();
    if (inShell) await ctx.addInitScript(SHELL);
    const page = await ctx.newPage();
    await page.goto(openAddress(server.origin, dir));
    const spacer = page.locator('header .spacer');
    await spacer.waitFor();
    await page.locator('#boot-loader').waitFor({ state: 'detached' });
    const b = await spacer.boundingBox();
    const x = b.x + b.width / 2;
    const y = b.y + b.height / 2;
    await page.mouse.dblclick(x, y);
    // A second press whose pointer moved before its release does not zoom.
    await page.mouse.move(x, y);
    await page.mouse.down({ clickCount: 1 });
    await page.mouse.up({ clickCount: 1 });
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.move(x + 8, y);
    await page.mouse.up({ clickCount: 2 });
    const got = await page.evaluate(() => ({ desktop: window.desktop, posted: window.posted || [] }));
    if (inShell) assert.deepEqual(got, { desktop: true, posted: ['drag', 'zoom', 'drag'] });
    else {
      assert.deepEqual(got, { desktop: false, posted: [] });
      await page.waitForFunction(async () => !!(await navigator.serviceWorker.getRegistration('/')));
    }
    await ctx.close();
  }
});

test('a place wears the look of its front page', async () => {
  const page = (body) => `<!doctype html><html style="background:#ffffff"><body style="${body}"><h1 style="color:rgb(200,30,30)">x</h1><p style="color:rgb(200,30,30)">y</p></body></html>`;
  const cases = [
    ['background:transparent;color:rgb(17,17,17);font-family:Georgia', 'light', 'rgb(255, 255, 255)'],
    ['background:rgb(16,16,16);color:rgb(240,240,240)', 'dark', 'rgb(16, 16, 16)'],
  ];
  for (const [body, theme, bg] of cases) {
    const dir = folder({ 'index.html': page(body), 'notes.md': 'n' });
    const tab = await browser.newPage();
    await tab.goto(openAddress(server.origin, dir));
    await tab.waitForFunction(() => document.documentElement.style.getPropertyValue('--color-accent-primary') !== '');
    const look = await tab.evaluate(() => {
      const s = document.documentElement.style;
      return [document.documentElement.dataset.theme, s.getPropertyValue('--color-primary-background'), s.getPropertyValue('--color-accent-primary')];
    });
    assert.deepEqual(look, [theme, bg, 'rgb(200, 30, 30)'], body);
    await tab.close();
  }
});

// tone is a short WAV file of silence.
function tone() {
  const n = 8000;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n, 4); b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24); b.writeUInt32LE(8000, 28); b.writeUInt16LE(1, 32); b.writeUInt16LE(8, 34);
  b.write('data', 36); b.writeUInt32LE(n, 40); b.fill(128, 44);
  return b;
}

test('a page in a frame holds its sounds until it is handed the stage; a muted one plays at once', async () => {
  const dir = folder({
    'tone.wav': tone(),
    'm.html': '<!doctype html><html><body><audio id="a" src="tone.wav" loop></audio><audio id="b" src="tone.wav" loop muted></audio>' +
      '<script>a.play(); b.play();</script></body></html>',
  });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir, 'm.html'));
  await page.locator('.page-view iframe').waitFor();
  let frame;
  for (let i = 0; i < 100 && !frame; i++) {
    frame = page.frames().find((f) => f.url().endsWith('/m.html'));
    if (!frame) await page.waitForTimeout(50);
  }
  const paused = () => frame.evaluate(() => [document.getElementById('a').paused, document.getElementById('b').paused]);
  await frame.waitForFunction(() => !document.getElementById('b').paused);
  assert.deepEqual(await paused(), [true, false]);
  await page.locator('.page-view iframe').click();
  await frame.waitForFunction(() => !document.getElementById('a').paused);
  assert.deepEqual(await paused(), [false, false]);
  await page.close();
});
