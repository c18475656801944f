// The worker a sealed view runs in: no page, no storage, and (by the policy this file is served with)
// no network; it imports the view's source from an object URL and draws with it on request. read(path)
// asks the page, which answers only for files of the view's own place.

// Reaching out from here is closed before the view's code runs: the policy already refuses requests,
// and storage, channels and nested workers are removed as well.
for (const name of ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'WebTransport', 'indexedDB', 'caches',
  'BroadcastChannel', 'Worker', 'SharedWorker', 'importScripts']) {
  for (let o = self; o; o = Object.getPrototypeOf(o)) {
    try { if (Object.prototype.hasOwnProperty.call(o, name)) delete o[name]; } catch {}
  }
}

const post = self.postMessage.bind(self);
// Drawings asked for before the source arrives wait for it.
let given;
const draw = new Promise((ok) => { given = ok; });
const reads = new Map();
let count = 0;

function reader(id) {
  return (path) => new Promise((ok) => {
    const n = ++count;
    reads.set(n, ok);
    post({ id, read: n, path: String(path) });
  });
}

async function drawOne(id, text, name) {
  let markup = '';
  try {
    const fn = await draw;
    const out = typeof fn === 'function' ? await fn(text, name, reader(id)) : '';
    markup = out == null ? '' : String(out);
  } catch {
    markup = '';
  }
  post({ id, markup });
}

self.onmessage = (e) => {
  const m = e.data || {};
  if (typeof m.source === 'string') {
    const url = URL.createObjectURL(new Blob([m.source], { type: 'text/javascript' }));
    given(import(url).then((mod) => mod.default).catch(() => null));
    return;
  }
  if (typeof m.read === 'number') {
    const ok = reads.get(m.read);
    reads.delete(m.read);
    if (ok) ok(m.bytes ? new Uint8Array(m.bytes) : null);
    return;
  }
  if (m.id != null) drawOne(m.id, typeof m.text === 'string' ? m.text : '', String(m.name || ''));
};
