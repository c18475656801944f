// Sign-in, chats and agents as a person meets them: signing up, out and in from the ask bar against a
// real `quorbel cloud` (codes read from its standard error), two people talking live in a shared
// repository, saying something at a part of a file, chat files that do not parse, writes that fail,
// and the agent verb reaching the program that opens agent links (a recorder on PATH).
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { request as httpsRequest } from 'node:https';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve, browse, folder, openAddress, bin } from './harness.mjs';

let cloud;
let server;
let serverEnv;
let browser;
let record;

// startCloud runs `quorbel cloud` on a port the kernel picks; its standard error is kept for codes.
async function startCloud(home) {
  const data = join(home, 'data');
  const child = spawn(bin, ['cloud'], {
    env: { ...process.env, HOME: home, QUORBEL_DATA: data, QUORBEL_LISTEN: '127.0.0.1:0', SMTP_HOST: '', QUORBEL_CLOUD: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const port = await new Promise((ok, bad) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = /^http:\/\/127\.0\.0\.1:(\d+)\n/.exec(out);
      if (m) ok(m[1]);
    });
    child.on('exit', (code) => bad(new Error('quorbel cloud ended with ' + code)));
  });
  // codeFor waits for the next code sent to email: each call takes one code, in the order they came.
  const taken = new Map();
  const codeFor = async (email) => {
    const until = Date.now() + 20000;
    const n = taken.get(email) || 0;
    for (;;) {
      const all = [...err.matchAll(new RegExp('sign-in code for ' + email.replace(/[.+]/g, '\\$&') + ': (\\d{6})', 'g'))];
      if (all.length > n) { taken.set(email, n + 1); return all[n][1]; }
      if (Date.now() > until) throw new Error('no code for ' + email + ' in: ' + err);
      await new Promise((ok) => setTimeout(ok, 50));
    }
  };
  const stop = () => new Promise((ok) => { child.once('exit', ok); child.kill('SIGTERM'); setTimeout(() => child.kill('SIGKILL'), 5000).unref(); });
  return { url: 'https://127.0.0.1:' + port, ca: join(data, '.cert.pem'), data, codeFor, stop, errText: () => err };
}

before(async () => {
  const home = mkdtempSync(join(tmpdir(), 'vasp-e2e-cloud-'));
  cloud = await startCloud(home);
  // The program that opens agent links, replaced by one that writes down what it was given.
  const tools = join(home, 'bin');
  mkdirSync(tools);
  record = join(home, 'opened.txt');
  writeFileSync(join(tools, 'xdg-open'), '#!/bin/sh\nprintf "%s\\n" "$1" >> "$VASP_RECORD"\n');
  chmodSync(join(tools, 'xdg-open'), 0o755);
  serverEnv = { QUORBEL_CLOUD: cloud.url, QUORBEL_CLOUD_CA: cloud.ca, PATH: tools + ':' + process.env.PATH, VASP_RECORD: record };
  server = await serve(serverEnv);
  browser = await browse();
});
after(async () => {
  await browser?.close();
  await server?.stop();
  await cloud?.stop();
});

// The bell and any other sound are written down instead of played.
const listenForBells = () => {
  window.played = [];
  HTMLMediaElement.prototype.play = function () {
    window.played.push(this.getAttribute('src') + ' ' + this.volume);
    return Promise.resolve();
  };
};
// Inside the desktop shell the page finds the shell's message port.
const asDesktop = () => { window.chrome = window.chrome || {}; window.chrome.webview = { postMessage() {} }; };

async function apiSignIn(email, name, via = server) {
  const post = (path, body) => fetch(via.origin + path, { method: 'POST', body: JSON.stringify(body) });
  assert.equal((await post('/api/token', { email })).status, 200);
  const res = await post('/api/login', { email, name, code: await cloud.codeFor(email) });
  assert.equal(res.status, 200);
  return (await res.json()).token;
}

// cloudFetch asks the cloud itself, trusting its own certificate; the answer's status and text.
function cloudFetch(path, { method = 'GET', headers = {}, body = '' } = {}) {
  return new Promise((ok, bad) => {
    const req = httpsRequest(cloud.url + path, { method, headers, ca: readFileSync(cloud.ca) }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => ok({ status: res.statusCode, text }));
    });
    req.on('error', bad);
    req.end(body);
  });
}

async function pageAs(token, name, scripts = []) {
  const ctx = await browser.newContext();
  await ctx.addInitScript(([t, n]) => { localStorage.setItem('vasp_token', t); localStorage.setItem('vasp_name', n); }, [token, name]);
  for (const s of [listenForBells, ...scripts]) await ctx.addInitScript(s);
  const page = await ctx.newPage();
  page.on('close', () => ctx.close().catch(() => {}));
  return page;
}

const bar = (page) => page.locator('.ask-input');
// until waits for a condition, at most 20 seconds.
async function until(fn) {
  const end = Date.now() + 20000;
  while (!fn()) {
    if (Date.now() > end) throw new Error('gave up waiting for ' + fn);
    await new Promise((ok) => setTimeout(ok, 50));
  }
}
async function answer(page, question, text) {
  await page.locator('.ask-label', { hasText: question }).waitFor();
  await bar(page).fill(text);
  await bar(page).press('Enter');
}
const stored = (page) => page.evaluate(() => [localStorage.getItem('vasp_token'), localStorage.getItem('vasp_name')]);

test('sign up from the ask bar, with a wrong code first; sign out; sign in again; too many tries show the refusal', async () => {
  const page = await browser.newPage();
  await page.goto(server.origin + '/');
  await page.locator('.sign-in').click();
  await answer(page, 'your email?', 'not an address');
  await answer(page, 'your email?', 'dora@example.com');
  await page.locator('.ask-label', { hasText: "what's your name?" }).waitFor();
  await bar(page).pressSequentially('Dora M');
  await page.locator('.ask-hint', { hasText: server.origin + '/doram' }).waitFor();
  await bar(page).press('Enter');
  await answer(page, 'check your email for a code', '000000');
  await page.locator('.ask-label', { hasText: "that didn't work — try again" }).waitFor();
  assert.equal(await bar(page).inputValue(), '');
  // The e-mail and the name are kept: only the code is asked again.
  await answer(page, "that didn't work — try again", await cloud.codeFor('dora@example.com'));
  await page.locator('.who-am-i', { hasText: '@doram' }).waitFor();
  await page.waitForURL((u) => u.pathname === '/doram');
  const [token, name] = await stored(page);
  assert.ok(token);
  assert.equal(name, 'doram');

  await page.locator('.sign-out').click();
  await page.locator('.sign-in').waitFor();
  assert.deepEqual(await stored(page), [null, null]);

  // An account that exists is asked for no name.
  await page.locator('.sign-in').click();
  await answer(page, 'your email?', 'dora@example.com');
  await answer(page, 'check your email for a code', await cloud.codeFor('dora@example.com'));
  await page.locator('.who-am-i', { hasText: '@doram' }).waitFor();

  // Who is signed in is asked again when the window gets focus: a token revoked elsewhere signs out.
  const [again] = await stored(page);
  const out = await fetch(server.origin + '/api/logout', { method: 'POST', headers: { Authorization: 'Bearer ' + again } });
  assert.equal(out.status, 204);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await page.locator('.sign-in').waitFor();
  await page.locator('.sign-in').click();
  await answer(page, 'your email?', 'dora@example.com');
  await answer(page, 'check your email for a code', await cloud.codeFor('dora@example.com'));
  await page.locator('.who-am-i', { hasText: '@doram' }).waitFor();

  // Wrong codes, until the cloud refuses to listen for a while; what it says is shown.
  await page.locator('.sign-out').click();
  await page.locator('.sign-in').click();
  await answer(page, 'your email?', 'dora@example.com');
  await answer(page, 'check your email for a code', '111111');
  for (let i = 0; i < 12 && !(await page.locator('.ask-hint', { hasText: 'too many requests' }).count()); i++) {
    await answer(page, "that didn't work — try again", '111111');
  }
  await page.locator('.ask-hint.bad', { hasText: 'too many requests' }).waitFor();
  await page.close();
});

test('two people talk live in a chat of a shared repository, with the bell, and a pointed part opens for the other', async (t) => {
  // Each person on a machine of their own: a place opened on a machine comes into that person's house.
  const bobs = await serve(serverEnv);
  t.after(() => bobs.stop());
  const ann = await apiSignIn('ann@example.com', 'ann');
  const auth = { Authorization: 'Bearer ' + ann };
  assert.equal((await cloudFetch('/api/users/ann/file/me/plan/', { method: 'PUT', headers: auth })).status, 204);
  const place = (await cloudFetch('/open', { method: 'POST', body: 'ann/plan', headers: auth })).text;
  assert.match(place, /^\/api\/repo\//);
  const put = await cloudFetch(place + '/plan.md', { method: 'PUT', headers: auth, body: '# Plan\n\nfirst part\n\nsecond part\n' });
  assert.ok(put.status < 300, put.text);
  assert.equal((await cloudFetch(place + '/.vasp/members/bob@example.com', { method: 'PUT', headers: auth, body: 'edit' })).status, 204);
  // The cloud commits what was written once it settles; the machines clone that.
  const committed = () => { try { return execFileSync('git', ['-C', join(cloud.data, 'ann', 'plan'), 'log', '--oneline'], { encoding: 'utf8' }).trim() !== ''; } catch { return false; } };
  await until(committed);
  const bob = await apiSignIn('bob@example.com', 'bob', bobs);

  const a = await pageAs(ann, 'ann');
  const b = await pageAs(bob, 'bob');
  await a.goto(server.origin + '/ann/plan/plan.md');
  await b.goto(bobs.origin + '/ann/plan');
  await a.locator('.text-view h1', { hasText: 'Plan' }).waitFor();
  await b.locator('.stage .row', { hasText: 'plan.md' }).waitFor();

  await bar(a).fill('hello bob, **have a look**');
  await bar(a).press('Enter');
  await a.locator('.chat-panel .msg', { hasText: 'hello bob' }).waitFor();

  // Bob's page hears it: the chat opens in his panel, his idle bar is in it, and the bell rang.
  const said = b.locator('.chat-panel .msg', { hasText: 'hello bob' });
  await said.waitFor();
  assert.equal(await said.locator('strong').textContent(), 'have a look');
  assert.equal(await said.locator('.who').textContent(), 'ann');
  await b.waitForFunction(() => window.played.some((p) => p.startsWith('/images/om.mp3 0.3')));
  await b.locator('.ask-bar[data-mode=chat]').waitFor();

  await bar(b).fill('hi ann');
  await bar(b).press('Enter');
  await a.locator('.chat-panel .msg', { hasText: 'hi ann' }).waitFor();
  await a.waitForFunction(() => window.played.some((p) => p.startsWith('/images/om.mp3')));
  assert.deepEqual(await a.evaluate(() => window.played.length), 1, 'her own message does not ring');

  // Ann selects the second part and says something about it: Bob's page goes there.
  await a.locator('.text-view [data-vasp-node="p[2]"]').selectText();
  await bar(a).fill('this part');
  await bar(a).press('Enter');
  await a.locator('.chat-panel .msg', { hasText: 'this part' }).waitFor();
  const pointed = b.locator('.text-view [data-vasp-node="p[2]"][data-vasp-pointed]');
  await pointed.waitFor();
  assert.match(decodeURIComponent(new URL(b.url()).pathname), /^\/ann\/plan(@main)?\/plan\.md$/);
  await b.locator('.chat-panel .msg .quote', { hasText: 'second part' }).waitFor();

  // The pointed message is pinned in the chat's list row, written as its author.
  let rows = [];
  const pinned = async () => {
    const list = await (await fetch(server.origin + place + '/.vasp/chats/', { headers: { ...auth, Accept: 'application/json' } })).json();
    rows = list.rows;
    return rows.length === 1 && (rows[0].pins || []).some((m) => m.at === 'plan.md/p[2]');
  };
  const end = Date.now() + 20000;
  while (!(await pinned()) && Date.now() < end) await new Promise((ok) => setTimeout(ok, 100));
  const pins = rows[0].pins.filter((m) => m.at === 'plan.md/p[2]');
  assert.equal(pins.length, 1, JSON.stringify(rows));
  assert.deepEqual([pins[0].author, pins[0].quote, pins[0].role], ['ann', 'second part', 'user']);
  // Every message kept the chat as it was: its first number and when it was made.
  assert.equal(rows[0].number, 1);
  assert.ok(rows[0].created > 0 && rows[0].author === 'ann', JSON.stringify(rows[0]));
  await a.close();
  await b.close();
});

test('naming an agent inside the desktop shell starts it with the exact three lines; an unknown name and a browser change nothing', async () => {
  const dir = folder({ 'site/index.md': '# Site\n' }, { git: true });
  // The next chat of this folder is number 12.
  writeFileSync(join(dir, '.git', 'chats.top'), '11');
  const desk = await pageAs('', '', [asDesktop]);
  await desk.goto(openAddress(server.origin, dir, 'site/index.md'));
  await desk.locator('.text-view h1', { hasText: 'Site' }).waitFor();
  await bar(desk).fill('@codex fix the header');
  await bar(desk).press('Enter');
  await desk.locator('.chat-panel .chat-head', { hasText: '#12' }).waitFor();
  await until(() => existsSync(record));
  const opened = readFileSync(record, 'utf8').trim().split('\n');
  assert.equal(opened.length, 1);
  const url = new URL(opened[0]);
  assert.equal(url.protocol, 'codex:');
  assert.equal(url.searchParams.get('path'), dir);
  assert.equal(url.searchParams.get('prompt'), '#12 @codex fix the header\n\n`vasp help` says where you are.');

  // "@bob" is no agent: the machine refuses it and the chat goes on as before.
  await bar(desk).fill('@bob what do you think');
  await bar(desk).press('Enter');
  await desk.locator('.chat-panel .msg', { hasText: '@bob what do you think' }).waitFor();
  // The bar empties once the message is written and every agent it names was asked for.
  await desk.waitForFunction(() => document.querySelector('.ask-input').value === '');
  assert.equal(await desk.locator('.ask-hint.bad').count(), 0);
  assert.equal(readFileSync(record, 'utf8').trim().split('\n').length, 1);

  // In a plain browser no agent is started.
  const plain = await pageAs('', '');
  await plain.goto(openAddress(server.origin, dir, 'site/index.md'));
  await plain.locator('.text-view h1', { hasText: 'Site' }).waitFor();
  await bar(plain).fill('@claude look');
  await bar(plain).press('Enter');
  await plain.locator('.chat-panel .msg', { hasText: '@claude look' }).waitFor();
  await plain.waitForFunction(() => document.querySelector('.ask-input').value === '');
  assert.equal(readFileSync(record, 'utf8').trim().split('\n').length, 1);
  await desk.close();
  await plain.close();
});

test('chat files: text is never markup, files that do not parse are skipped, done and reopen, unseen, drafts, a failed write kept', async () => {
  const dir = folder({ 'a.md': '# A\n' }, { git: true });
  const chatsDir = join(dir, '.git', 'chats');
  const chat = (id, meta, messages) => {
    mkdirSync(join(chatsDir, id), { recursive: true });
    writeFileSync(join(chatsDir, id, 'chat.json'), typeof meta === 'string' ? meta : JSON.stringify(meta));
    for (const [file, body] of Object.entries(messages)) writeFileSync(join(chatsDir, id, file), body);
  };
  chat('good', { state: 'open', created: 1000 }, {
    '0000000002000-m1.json': JSON.stringify({ id: 'm1', role: 'user', author: 'eve', text: '<img src=x onerror="window.bad=1"> and <b>bold</b>', ts: 2000 }),
    '0000000003000-m2.json': '{ not json',
    '0000000004000-m3.json': JSON.stringify({ id: 'm3', role: 'agent', author: 'claude', text: 'done: `code` [link](javascript:alert(1))', ts: 4000 }),
  });
  chat('broken', '{ nope', {});
  chat('other', { state: 'open', created: 500, name: 'Other chat' }, {});
  const page = await pageAs('', '');
  await page.goto(openAddress(server.origin, dir, 'a.md'));
  await page.locator('.text-view h1').waitFor();
  // The newest open chat is in focus; its messages are text.
  await page.keyboard.press('c');
  const first = page.locator('.chat-panel .msg[data-msg=m1]');
  await first.waitFor();
  assert.equal(await first.locator('.said').textContent(), '<img src=x onerror="window.bad=1"> and <b>bold</b>');
  assert.equal(await page.locator('.chat-panel img, .chat-panel b').count(), 0);
  assert.equal(await page.locator('.chat-panel .msg').count(), 2);
  assert.equal(await page.locator('.chat-panel .msg[data-msg=m3] a[href^=javascript]').count(), 0);
  assert.equal(await page.evaluate(() => window.bad), undefined);

  // The list: the broken chat is not there; a draft shows under its chat.
  await bar(page).fill('half a thought\nmore');
  await page.locator('.chat-head .back').click();
  const rows = page.locator('.chat-list .chat-row');
  await page.locator('.chat-row[data-chat=good] .draft', { hasText: 'half a thought' }).waitFor();
  assert.deepEqual((await rows.evaluateAll((els) => els.map((e) => e.dataset.chat))).sort(), ['good', 'other']);

  // A message said elsewhere in a chat not in focus marks it unseen.
  const base = (await (await fetch(server.origin + '/open', { method: 'POST', body: dir })).text()).trim();
  const res = await fetch(base + '/.vasp/chats/other/0000000005000-x.json', { method: 'PUT', body: JSON.stringify({ id: 'x', role: 'user', text: 'psst', ts: Date.now() }) });
  assert.ok(res.ok);
  await page.locator('.chat-row.unseen[data-chat=other]').waitFor();
  await page.locator('.chat-toggle .count', { hasText: '1' }).waitFor();

  // Done hides a chat from the list until asked for; reopen brings it back.
  await page.locator('.chat-row[data-chat=other] button', { hasText: 'done' }).click();
  await page.locator('.chat-row[data-chat=other]').waitFor({ state: 'detached' });
  assert.equal(JSON.parse(readFileSync(join(chatsDir, 'other', 'chat.json'), 'utf8')).state, 'archived');
  await page.locator('.show-done').click();
  await page.locator('.chat-row.done[data-chat=other] button', { hasText: 'reopen' }).click();
  await page.locator('.chat-row[data-chat=other]:not(.done)').waitFor();
  // The chats are on the history list beside the commits.
  await page.locator('.rail .history .said .chat-link', { hasText: 'Other chat' }).waitFor();

  // A message that cannot be written stays in the bar with the reason.
  await page.route('**/.vasp/chats/good/*-*.json', (route) => (route.request().method() === 'PUT'
    ? route.fulfill({ status: 507, body: 'no room left\n' }) : route.continue()));
  await page.locator('.chat-row[data-chat=good] .chat-open').click();
  await page.locator('.ask-bar[data-mode=chat]').waitFor();
  assert.equal(await bar(page).inputValue(), 'half a thought\nmore');
  await bar(page).press('Enter');
  await page.locator('.ask-hint.bad', { hasText: 'no room left' }).waitFor();
  assert.equal(await bar(page).inputValue(), 'half a thought\nmore');
  assert.equal(await page.locator('.chat-panel .msg', { hasText: 'half a thought' }).count(), 0);
  assert.equal(readdirSync(join(chatsDir, 'good')).filter((f) => f !== 'chat.json').length, 3);

  // Moving the chat on the calendar writes its planned day.
  await page.locator('.chat-head .day').fill('2026-12-24');
  const meta = () => JSON.parse(readFileSync(join(chatsDir, 'good', 'chat.json'), 'utf8'));
  await until(() => meta().at === new Date(2026, 11, 24).getTime());
  assert.equal(meta().state, 'open');
  await page.close();
});

test('a message about a selected part is a thread on it: its box opens under the part, replies join it, its mark opens it again', async () => {
  const dir = folder({ 'notes.md': '# Notes\n\nfirst part\n\nsecond part\n' }, { git: true });
  const page = await pageAs('', '');
  await page.goto(openAddress(server.origin, dir, 'notes.md'));
  const part = page.locator('.text-view [data-vasp-node="p[1]"]');
  await part.selectText();
  await bar(page).fill('is this right?');
  await bar(page).press('Enter');
  const box = page.locator('.thread-box:not([hidden])');
  await box.locator('.msg', { hasText: 'is this right?' }).waitFor();
  await box.locator('.thread-quote', { hasText: 'first part' }).waitFor();
  const [p, b] = [await part.boundingBox(), await box.boundingBox()];
  assert.ok(b.y >= p.y + p.height, 'the box sits under its part');

  await box.locator('.thread-reply').fill('yes');
  await box.locator('.thread-reply').press('Enter');
  await box.locator('.msg', { hasText: 'yes' }).waitFor();
  // Selecting the same part again and saying something joins the same thread.
  await box.locator('button[aria-label="Close thread"]').click();
  await box.waitFor({ state: 'detached' }).catch(() => {});
  await page.locator('.thread-box[hidden]').waitFor({ state: 'attached' });
  await part.selectText();
  await bar(page).fill('one more');
  await bar(page).press('Enter');
  await box.locator('.msg', { hasText: 'one more' }).waitFor();
  // A message is drawn while it is written: wait for its file.
  const chats = readdirSync(join(dir, '.git', 'chats'));
  assert.equal(chats.length, 1);
  await until(() => readdirSync(join(dir, '.git', 'chats', chats[0])).length === 4);

  await page.locator('.ask-bar[data-mode=chat]').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.thread-box[hidden]').waitFor({ state: 'attached' });
  await page.locator('.thread-mark').click();
  await box.locator('.msg', { hasText: 'one more' }).waitFor();
  await page.close();
});
