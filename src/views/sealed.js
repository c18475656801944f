// Sealed views: a view written by a place's own people (an <ext>.js found up the folders) draws in a
// worker of /views/box.js. The page reads files for it only inside its place, stops it after 10
// seconds, and keeps only harmless markup from what it returns.
import { h, fill } from '../core/dom.js';
import { encPath, parentOf, baseName } from '../core/util.js';
import { cloudFile, cloudAs } from '../core/net.js';
import { originOf } from '../server.js';
import { cleanMarkup } from './clean.js';

export const limits = { drawMs: 10000 };

// One worker per view file URL, kept while the view row's id stays the same.
const boxes = new Map();

const absolute = (url) => new URL(url, location.href).href.replace(/\/$/, '');

function stop(url) {
  const b = boxes.get(url);
  if (!b) return;
  boxes.delete(url);
  b.worker.terminate();
  for (const done of b.waiting.values()) done('');
}

// boxFor starts (or reuses) the worker of the view file at path of the place at origin.
function boxFor(origin, by) {
  const url = origin + '/' + encPath(by.name);
  let b = boxes.get(url);
  if (b && b.id === by.id) return b;
  if (b) stop(url);
  const worker = new Worker('/views/box.js', { type: 'module', name: 'sealed ' + by.name });
  b = { url, id: by.id, worker, waiting: new Map(), reading: null, count: 0 };
  boxes.set(url, b);
  const mine = b;
  cloudFile(origin, by.name, true).then((text) => worker.postMessage({ source: text }))
    .catch(() => worker.postMessage({ source: '' }));
  worker.onmessage = (e) => answer(mine, e.data || {});
  worker.onerror = () => {};
  return b;
}

function answer(b, m) {
  if (typeof m.read === 'number') return serveRead(b, m);
  const done = b.waiting.get(m.id);
  if (!done) return;
  b.waiting.delete(m.id);
  done(typeof m.markup === 'string' ? m.markup : '');
}

// serveRead answers a view's read: only a URL inside its place is fetched.
async function serveRead(b, m) {
  const req = b.reads && b.reads.get(m.id);
  let bytes = null;
  if (req && typeof m.path === 'string') {
    let url = null;
    try { url = new URL(m.path, req.folder).href; } catch {}
    if (url && url.startsWith(req.base + '/')) {
      try {
        const res = await fetch(url, { headers: m.path.endsWith('/') ? { Accept: 'application/json' } : {}, credentials: 'same-origin' });
        if (res.ok) bytes = await res.arrayBuffer();
      } catch {}
    }
  }
  if (boxes.get(b.url) !== b) return;
  b.worker.postMessage({ read: m.read, bytes }, bytes ? [bytes] : []);
}

// drawSealed asks the worker for the markup of a file; '' when it fails or runs out of time.
export function drawSealed(entry, text) {
  const origin = originOf(entry);
  const by = entry.view.by;
  const b = boxFor(origin, by);
  const id = ++b.count;
  const base = absolute(origin);
  const folder = base + '/' + (parentOf(entry.file) ? encPath(parentOf(entry.file)) + '/' : '');
  b.reads = b.reads || new Map();
  b.reads.set(id, { base, folder });
  return new Promise((ok) => {
    const timer = setTimeout(() => { if (b.waiting.has(id)) stop(b.url); }, limits.drawMs);
    b.waiting.set(id, (markup) => {
      clearTimeout(timer);
      b.reads.delete(id);
      ok(markup ? cleanMarkup(markup, folder, base) : []);
    });
    b.worker.postMessage({ id, text: typeof text === 'string' ? text : '', name: baseName(entry.file) });
  });
}

// restart forgets the worker of a view file, so the next drawing loads its source afresh.
export function restart(entry) {
  stop(originOf(entry) + '/' + encPath(entry.view.by.name));
}

// sealedView is the view record of extension ext, drawn by the view file of row `by`.
export function sealedView(ext, by) {
  return {
    name: ext,
    glyph: 'div',
    ext: [],
    unit: 'nodes',
    by,
    async render(entry) {
      const box = h('div.sealed', { 'data-vasp-at': entry.path });
      fill(box, ...(await drawSealed(entry, entry.content)));
      return box;
    },
    nodes: (entry) => cloudAs(originOf(entry), entry.file + '/').then((r) => (r && r.rows) || []),
    upgrade(el, entry, ctx) {
      let turn = 0;
      const again = async () => {
        const mine = ++turn;
        const nodes = await drawSealed(entry, entry.content);
        if (mine === turn) fill(el, ...nodes);
      };
      if (ctx.update) ctx.update((text) => { if (text != null) entry.content = text; again(); });
      if (ctx.assets) ctx.assets((paths) => {
        if (!paths || !paths.length || paths.includes(by.name)) restart(entry);
        again();
      });
    },
  };
}
