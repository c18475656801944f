// The folder view: folders, and places on a shelf. It is chosen by the row, not by an extension.
// Rows are drawn as they scroll into view, so a folder of thousands paints at once.
import { h, fill, virtualRows, note } from '../core/dom.js';
import { cloudList, onListing } from '../core/net.js';
import { drawRow, ROW } from '../rows.js';
import { originOf } from '../server.js';
import { source } from './kit.js';
import { bind } from '../core/keys.js';

const MEDIA = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico', 'svg'];

function covers(rows, base, dir) {
  const pics = [];
  for (const r of rows) {
    if (r.dir || !MEDIA.includes((r.name.split('.').pop() || '').toLowerCase())) continue;
    pics.push(h('img.cover', { src: source(r.name, base, dir ? dir + '/x' : 'x') + '?v=' + encodeURIComponent(r.id || ''), alt: r.name, loading: 'lazy' }));
    if (pics.length === 5) break;
  }
  return pics.length ? h('div.covers', pics) : null;
}

async function draw(el, entry) {
  const base = originOf(entry);
  let rows;
  try {
    rows = await cloudList(base, entry.path);
  } catch (err) {
    fill(el, note('This folder could not be listed: ' + err.message, 'bad'));
    return;
  }
  const shown = rows.filter((r) => r.name !== '.vasp');
  const focus = document.activeElement && el.contains(document.activeElement) ? document.activeElement.dataset.path : null;
  const list = virtualRows(shown, (r) => drawRow(r, entry.path, { origin: entry.origin }), ROW, 'rows folder-rows');
  fill(el,
    h('div.folder-head', h('span.count', { text: shown.length + (shown.length === 1 ? ' item' : ' items') })),
    covers(shown, base, entry.path),
    shown.length ? list : note('An empty folder. Drop files here or make one with +.'));
  el.rows = shown;
  el.list = list;
  if (focus) queueMicrotask(() => el.querySelector(`[data-path="${CSS.escape(focus)}"]`)?.focus());
}

export default {
  name: 'folder',
  glyph: 'folder',
  ext: [],
  unit: 'files',
  render(entry) {
    const el = h('div.folder-view', { 'data-vasp-at': entry.path });
    el.ready = draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    ctx.onCleanup(onListing(originOf(entry), entry.path, () => draw(el, entry)));
    // From anywhere on the page, Down (or j) steps into the rows.
    const into = () => {
      if (el.contains(document.activeElement) || !el.list) return false;
      el.list.reveal(0);
      el.list.rowAt(0)?.focus();
    };
    ctx.onCleanup(bind('ArrowDown', into));
    ctx.onCleanup(bind('j', into));
    // Up and down walk the rows; Enter opens (the row is a link).
    el.addEventListener('keydown', (e) => {
      const rows = el.rows || [];
      if (!rows.length || !['ArrowDown', 'ArrowUp', 'j', 'k', 'Home', 'End'].includes(e.key)) return;
      const cur = document.activeElement && document.activeElement.dataset.path;
      let i = rows.findIndex((r) => (entry.path ? entry.path + '/' : '') + r.name === cur);
      if (e.key === 'ArrowDown' || e.key === 'j') i = Math.min(rows.length - 1, i + 1);
      else if (e.key === 'ArrowUp' || e.key === 'k') i = Math.max(0, i - 1);
      else if (e.key === 'Home') i = 0;
      else i = rows.length - 1;
      el.list.reveal(i);
      el.list.rowAt(i)?.focus();
      e.preventDefault();
    });
  },
};
