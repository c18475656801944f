// Requests to the server that served the page: place cards, listings (cached and kept fresh by the
// event stream), file bytes, writes, cursor reports and the one event stream of the open place.
import { encPath, listeners, sleep, stored } from './util.js';

export const session = crypto.randomUUID ? crypto.randomUUID() : fallbackUUID();

function fallbackUUID() {
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const x = [...b].map((v) => v.toString(16).padStart(2, '0')).join('');
  return `${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20)}`;
}

// me is this tab's public identity: the first 6 bytes of SHA-256 of the session, in hex.
export const me = (async () => {
  const d = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(session));
  return [...new Uint8Array(d).slice(0, 6)].map((v) => v.toString(16).padStart(2, '0')).join('');
})();

const token = () => stored('vasp_token');

function headers(url, extra = {}) {
  const hs = { ...extra };
  const t = token();
  if (t && url.startsWith('/api/')) hs.Authorization = 'Bearer ' + t;
  return hs;
}

// ask: the body read as `as` on a 2xx status; null on any other status or a network failure.
export async function ask(url, { method = 'GET', body, as = 'json', accept } = {}) {
  const hs = {};
  if (as === 'json') hs.Accept = accept || 'application/json';
  else if (accept) hs.Accept = accept;
  let send = body;
  if (body && Object.getPrototypeOf(body) === Object.prototype) {
    send = JSON.stringify(body);
    hs['Content-Type'] = 'application/json';
  }
  try {
    const res = await fetch(url, { method, body: send, headers: headers(url, hs) });
    if (!res.ok) return null;
    if (!as) return res;
    return await res[as]();
  } catch {
    return null;
  }
}

// placeAt: the card of the place at url, with its url added.
export async function placeAt(url) {
  const card = await ask(url + '/');
  if (!card) return null;
  const { rows, ...rest } = card;
  return { ...rest, url };
}

// knock opens a place line. With describe: its card (with url), {worded: true} when it asks for a
// word, or null; without: the place URL as text, or null.
export async function knock(line, describe) {
  const word = stored('vasp_word ' + line.split('@')[0]) || stored('vasp_word ' + line);
  const hs = {};
  const t = token();
  if (t) hs.Authorization = 'Bearer ' + t;
  if (describe) hs.Accept = 'application/json';
  try {
    const res = await fetch('/open', { method: 'POST', body: word ? line + '\n' + word : line, headers: hs });
    if (describe && res.status === 401) return { worded: true };
    if (!res.ok) return null;
    return describe ? await res.json() : await res.text();
  } catch {
    return null;
  }
}

// The listing cache: key is base, NUL and folder.
const learned = new Map();
const flying = new Map();
const listingTold = new Map();
const lkey = (base, folder) => base + '\0' + folder;
const folderURL = (base, folder) => base + '/' + (folder ? encPath(folder) + '/' : '');

// The in-flight table: operations running per base and path, and the fraction done of a download.
const inflight = new Map();
const inflightTold = listeners();
export const onInflight = (fn) => inflightTold.add(fn);
function begin(base, path) {
  const k = base + '\n' + path;
  const v = inflight.get(k) || { count: 0, done: null };
  v.count++;
  inflight.set(k, v);
  inflightTold.tell();
  return (done) => {
    if (done !== undefined) { v.done = done; inflightTold.tell(); return; }
    if (--v.count <= 0) inflight.delete(k);
    inflightTold.tell();
  };
}
// flowing: the largest fraction done among downloads at path or below it, null when none.
export function flowing(base, path) {
  let best = null;
  for (const [k, v] of inflight) {
    const [b, p] = k.split('\n');
    if (b !== base || v.done == null) continue;
    if (p === path || !path || p.startsWith(path + '/')) best = Math.max(best ?? 0, v.done);
  }
  return best;
}

// onListing(base, folder, fn): the listing changed or was dropped.
export function onListing(base, folder, fn) {
  const k = lkey(base, folder);
  if (!listingTold.has(k)) listingTold.set(k, listeners());
  return listingTold.get(k).add(fn);
}
const tellListing = (k) => listingTold.get(k)?.tell();

function learn(k, rows) {
  const had = learned.get(k);
  learned.set(k, rows);
  if (had && JSON.stringify(had) !== JSON.stringify(rows)) tellListing(k);
}

// Waits between listing tries (a test may shorten them).
export const tuning = { listWaits: [1000, 2000, 4000, 8000], streamStart: 1000, streamCap: 30000, streamAgain: 1000 };

async function fetchRows(url) {
  for (let i = 0; ; i++) {
    let res = null;
    try { res = await fetch(url, { headers: headers(url, { Accept: 'application/json' }) }); } catch {}
    if (res && res.ok) {
      const body = await res.json().catch(() => null);
      return (body && body.rows) || [];
    }
    if (res && res.status < 500) return [];
    if (i >= tuning.listWaits.length) throw new Error('unreachable ' + url);
    await sleep(tuning.listWaits[i]);
  }
}

// cloudList: the rows of a folder, from the cache when learned.
export function cloudList(base, folder = '') {
  const k = lkey(base, folder);
  if (learned.has(k)) return Promise.resolve(learned.get(k));
  if (flying.has(k)) return flying.get(k);
  const end = begin(base, folder);
  const p = fetchRows(folderURL(base, folder)).then((rows) => {
    end();
    if (flying.get(k) !== p) return flying.has(k) ? flying.get(k) : cloudList(base, folder);
    flying.delete(k);
    learn(k, rows);
    return rows;
  }, (err) => {
    end();
    if (flying.get(k) === p) flying.delete(k);
    if (learned.has(k)) return learned.get(k);
    throw err;
  });
  flying.set(k, p);
  return p;
}

// known: the cached rows of a folder, or undefined.
export const known = (base, folder = '') => learned.get(lkey(base, folder));

function drop(k) {
  if (!learned.has(k) && !flying.has(k)) return;
  learned.delete(k);
  flying.delete(k);
  tellListing(k);
}

export function refreshAt(base, folder = '') {
  drop(lkey(base, folder));
  return cloudList(base, folder);
}

// forget drops the listing of each path and of its ancestors up to the top.
export function forget(base, paths) {
  for (const p of paths) {
    const segs = p.split('/').filter(Boolean);
    for (let n = segs.length; n >= 0; n--) drop(lkey(base, segs.slice(0, n).join('/')));
  }
}

// forgetAll drops every listing (of one base, when given).
export function forgetAll(base) {
  for (const k of [...learned.keys(), ...flying.keys()]) if (base == null || k.startsWith(base + '\0')) drop(k);
}

// Version tags of the files read: what a save names as its Base.
const tags = new Map();
export const tagOf = (base, path) => tags.get(base + '\0' + path);

// cloudFile: text or a binary object; a failed status throws with the answer's text.
export async function cloudFile(base, path, asText, id) {
  const url = base + '/' + encPath(path) + (id ? '@' + encodeURIComponent(id) : '');
  const end = begin(base, path);
  try {
    // Asking for JSON makes the server keep this version, so a later save can be woven against it.
    const res = await fetch(url, { headers: headers(url, asText ? { Accept: 'application/json, text/plain;q=0.9, */*;q=0.8' } : {}) });
    if (!res.ok) {
      const msg = (await res.text().catch(() => '')).trim();
      throw new Error(msg || 'no such path');
    }
    const etag = res.headers.get('ETag');
    if (etag && !id) tags.set(base + '\0' + path, etag.replace(/^W\//, '').replace(/"/g, ''));
    return asText ? await res.text() : await res.blob();
  } finally {
    end();
  }
}

export const cloudAs = (base, path) => ask(base + '/' + encPath(path));
export const treeLog = (base, path) => ask(base + '/' + (path ? encPath(path) : '') + '@log');
export async function treeShow(base, path) {
  return ask(base + '/' + encPath(path) + '@head', { as: 'text' });
}
export async function treeChats(base) {
  const card = await ask(base + '/.vasp/chats/');
  return card ? card.rows || [] : null;
}

async function send(method, url, body, extra = {}) {
  try {
    return await fetch(url, { method, body, headers: headers(url, extra) });
  } catch {
    return null;
  }
}

// cloudPut writes a file; base names the version the writer started from, so the server weaves.
export function cloudPut(base, path, body, baseTag) {
  const extra = { Accept: 'application/json' };
  if (baseTag) extra.Base = baseTag;
  return send('PUT', base + '/' + encPath(path), body, extra);
}
export const cloudMkdir = (base, path, seed = '') => send('PUT', base + '/' + encPath(path) + '/', seed, { Accept: 'application/json' });
export const cloudDelete = (base, path) => send('DELETE', base + '/' + encPath(path));
export const cloudMove = (base, from, to) => send('MOVE', base + '/' + encPath(from), to, { Accept: 'application/json' });
export function postCursor(base, cursor, active) {
  return send('PUT', base + '/.vasp/here/' + session, JSON.stringify({ ...cursor, active }), { 'Content-Type': 'application/json' });
}

// The event stream.
const streamTold = listeners();
export const onTreeEvent = (fn) => streamTold.add(fn);
let watched = null;
let stop = null;
export const stream = { seq: 0, get base() { return watched; } };

// take applies the sequence rules to one message; false means it is dropped.
export function take(msg) {
  if (msg.type === 'reset') { stream.seq = typeof msg.seq === 'number' ? msg.seq : 0; return true; }
  if (msg.type === 'connected') {
    if (typeof msg.seq === 'number' && msg.seq > stream.seq) stream.seq = msg.seq;
    return true;
  }
  if (typeof msg.seq === 'number') {
    if (msg.seq <= stream.seq) return false;
    stream.seq = msg.seq;
  }
  return true;
}

// heard handles one stream message: sequence, cache, then listeners.
export function heard(base, msg) {
  if (!msg || typeof msg !== 'object' || !take(msg)) return;
  if (msg.type === 'tree') {
    if (msg.dirs && typeof msg.dirs === 'object') {
      for (const [dir, rows] of Object.entries(msg.dirs)) if (Array.isArray(rows)) learn(lkey(base, dir), rows);
    } else if (Array.isArray(msg.paths)) {
      forget(base, msg.paths);
    }
  } else if (msg.type === 'reset') {
    forgetAll(base);
  }
  streamTold.tell(msg);
}

// watchTree follows base with one event stream; "" stops watching.
export function watchTree(base) {
  if (base === watched) return;
  if (stop) stop();
  stop = null;
  watched = base;
  stream.seq = 0;
  if (base) stop = follow(base);
}

function follow(base) {
  const ac = new AbortController();
  let live = true;
  const url = base + '/.vasp/here/' + session;
  (async () => {
    let wait = tuning.streamStart;
    while (live) {
      let res = null;
      const hs = { Accept: 'text/event-stream' };
      if (stream.seq > 0) hs['Last-Event-ID'] = String(stream.seq);
      try { res = await fetch(url, { headers: headers(url, hs), signal: ac.signal, cache: 'no-store' }); } catch {}
      if (!live) return;
      if (!res || !res.ok || !(res.headers.get('Content-Type') || '').startsWith('text/event-stream')) {
        wait = Math.min(wait * 2, tuning.streamCap);
        await sleep(wait);
        continue;
      }
      wait = tuning.streamStart;
      try {
        await readEvents(res.body, (msg) => { if (live) heard(base, msg); });
      } catch {}
      if (!live) return;
      await sleep(tuning.streamAgain);
    }
  })();
  return () => { live = false; ac.abort(); };
}

// readEvents passes each "data: " line's JSON on; other lines and bad JSON are dropped.
export async function readEvents(body, each) {
  const reader = body.getReader();
  const dec = new TextDecoder();
  let buf = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    buf += dec.decode(value, { stream: true });
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i).replace(/\r$/, '');
      buf = buf.slice(i + 1);
      if (!line.startsWith('data: ')) continue;
      let msg;
      try { msg = JSON.parse(line.slice(6)); } catch { continue; }
      each(msg);
    }
  }
}
