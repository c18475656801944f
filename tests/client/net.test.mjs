// The client's request layer without a page: the event stream's sequence rules and reconnection,
// and the listing cache's retries and change notices.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as net from '../../src/core/net.js';

const enc = new TextEncoder();
function sse(lines, { status = 200, type = 'text/event-stream' } = {}) {
  const body = new ReadableStream({
    start(c) { for (const l of lines) c.enqueue(enc.encode(l)); c.close(); },
  });
  return new Response(body, { status, headers: { 'Content-Type': type } });
}
const data = (o) => 'data: ' + JSON.stringify(o) + '\n\n';

test('numbered events at or below the last seq are dropped before any listener hears them', () => {
  const heard = [];
  const off = net.onTreeEvent((m) => heard.push(m.seq ?? m.type));
  net.stream.seq = 0;
  net.heard('B', { type: 'connected', seq: 4 });
  net.heard('B', { type: 'tree', seq: 4, paths: ['a'] });
  net.heard('B', { type: 'tree', seq: 5, paths: ['a'] });
  net.heard('B', { type: 'tree', seq: 5, paths: ['a'] });
  net.heard('B', { type: 'presence', users: [] });
  net.heard('B', { type: 'connected', seq: 2 });
  off();
  assert.deepEqual(heard, [4, 5, 'presence', 2]);
  assert.equal(net.stream.seq, 5);
});

test('after a reset carrying seq 7, seq 8 passes and the next connection sends Last-Event-ID 8', async () => {
  const sent = [];
  const real = globalThis.fetch;
  Object.assign(net.tuning, { streamStart: 1, streamCap: 4, streamAgain: 1 });
  let calls = 0;
  let done;
  const reconnected = new Promise((ok) => { done = ok; });
  globalThis.fetch = async (url, init) => {
    sent.push(init.headers['Last-Event-ID']);
    calls++;
    if (calls === 1) return sse([data({ type: 'connected', seq: 3 }), data({ type: 'reset', seq: 7 }), data({ type: 'tree', seq: 8, paths: [] }), ':hb\n\n', 'data: {broken\n\n']);
    if (calls === 2) return new Response('no', { status: 503 });
    if (calls === 3) return sse([data({ type: 'tree', seq: 9 })], { type: 'text/plain' });
    done();
    return new Promise(() => {});
  };
  const types = [];
  const off = net.onTreeEvent((m) => types.push(m.type + m.seq));
  net.watchTree('/api/repo/X/file/me');
  await reconnected;
  net.watchTree('');
  off();
  globalThis.fetch = real;
  assert.deepEqual(types, ['connected3', 'reset7', 'tree8']);
  // A refused answer and a wrong content type are retried, each with the seq kept.
  assert.deepEqual(sent, [undefined, '8', '8', '8']);
});

test('listings: 404 is an empty list at once; five failures give up after waits of 1, 2, 4 and 8 seconds', async () => {
  const real = globalThis.fetch;
  assert.deepEqual(net.tuning.listWaits, [1000, 2000, 4000, 8000]);
  const saved = net.tuning.listWaits;
  net.tuning.listWaits = [1, 1, 1, 1];
  let tries = 0;
  globalThis.fetch = async (url) => { tries++; return new Response('', { status: url.includes('gone') ? 404 : 503 }); };
  assert.deepEqual(await net.cloudList('/b', 'gone'), []);
  assert.equal(tries, 1);
  tries = 0;
  await assert.rejects(net.cloudList('/b', 'busy'), /unreachable \/b\/busy\//);
  assert.equal(tries, 5);
  net.tuning.listWaits = saved;
  globalThis.fetch = real;
});

test('a tree event tells listing listeners only when its rows differ from the cached ones', async () => {
  const real = globalThis.fetch;
  const rows = [{ name: 'a.md', dir: false, size: 1 }];
  globalThis.fetch = async () => new Response(JSON.stringify({ rows }), { status: 200 });
  await net.cloudList('/p', 'docs');
  globalThis.fetch = real;
  let told = 0;
  const off = net.onListing('/p', 'docs', () => told++);
  net.stream.seq = 0;
  net.heard('/p', { type: 'tree', seq: 1, paths: ['docs/a.md'], dirs: { docs: rows } });
  assert.equal(told, 0);
  const next = [{ name: 'a.md', dir: false, size: 2 }];
  net.heard('/p', { type: 'tree', seq: 2, paths: ['docs/a.md'], dirs: { docs: next } });
  assert.equal(told, 1);
  assert.deepEqual(net.known('/p', 'docs'), next);
  // Without dirs the paths and their folders are forgotten; a reset forgets the whole place.
  net.heard('/p', { type: 'tree', seq: 3, paths: ['docs/a.md'] });
  assert.equal(net.known('/p', 'docs'), undefined);
  assert.equal(told, 2);
  off();
});
