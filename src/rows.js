// One folder row as the rails and the folder view draw it: kind picture, name (as text), change
// summary, who is here, size. Clicking or Enter opens it.
import { h, kindPic } from './core/dom.js';
import { sizeText, join } from './core/util.js';
import { asEntry } from './files.js';
import { enter } from './core/state.js';
import { faceFor } from './presence.js';
import { linkTo } from './router.js';

export const ROW = 36;

// Views without a picture of their own borrow the nearest kind's.
const PICTURE = { raw: 'text', members: 'text', domains: 'text', visits: 'text', docx: 'page', idml: 'page', glyphs: 'font' };
export const pictureOf = (view) => PICTURE[view] || view;

// diffText: "+3 −1", "new", "+500 B", "gone".
export function diffText(d) {
  if (!d) return '';
  let t = '';
  if (d.new) t = 'new';
  else if (d.add != null || d.del != null) t = '+' + (d.add || 0) + ' \u2212' + (d.del || 0);
  else if (d.bytes != null) t = (d.bytes >= 0 ? '+' : '\u2212') + sizeText(Math.abs(d.bytes));
  return d.gone ? (t ? t + ' gone' : 'gone') : t;
}

export function drawRow(row, dir, { current = '', origin } = {}) {
  const entry = asEntry(row, dir, origin);
  const path = join(dir, row.name);
  const gone = row.diff && row.diff.gone;
  const kind = entry.view ? entry.view.name : 'folder';
  const el = h('a.row' + (row.dir ? '.dir' : '') + (gone ? '.gone' : ''), {
    href: gone ? null : linkTo(path), role: 'listitem', 'data-vasp-at': path, 'data-path': path,
    'aria-current': path === current ? 'page' : null,
    onclick: (e) => {
      // A click with a modifier opens the row's address in a new tab, as links do.
      if (e.ctrlKey || e.metaKey || e.shiftKey || e.button === 1) return;
      e.preventDefault();
      if (!gone) enter(path);
    },
  },
  kindPic(row.key ? 'site' : pictureOf(kind)),
  h('span.name', { text: row.name + (row.dir && !row.key ? '/' : '') }),
  h('span.diff' + (row.diff && row.diff.new ? '.new' : ''), { text: diffText(row.diff) }),
  h('span.here', (row.here || []).slice(0, 3).map((t) => faceFor(t, 'small'))),
  h('span.size', { text: row.dir ? '' : sizeText(row.size) }));
  return el;
}
