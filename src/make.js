// The make menu: new files and folders in the folder shown. A name already taken gets a number
// ("Untitled 2.md"), so nothing is overwritten.
import { state, enter, editable } from './core/state.js';
import { cloudList, cloudPut, cloudMkdir, refreshAt } from './core/net.js';
import { h, glyph } from './core/dom.js';
import { join } from './core/util.js';
import { BUILT_IN, folder as folderView } from './views/registry.js';
import { folderOf } from './tree.js';
import { bind } from './core/keys.js';

const ORDER = ['page', 'image', 'video', 'audio', 'midi', 'drawing', 'model', 'table', 'glyphs', 'text', 'timeline', 'research', 'book', 'deck'];
const LABEL = { glyphs: 'font' };

// MAKES: the make menu's items, in order.
export const MAKES = ORDER.map((name) => BUILT_IN.find((v) => v.name === name)).filter(Boolean);

// freeName picks name, or "stem N.ext" with the first N from 2 that no row takes (ignoring case).
export function freeName(rows, name) {
  const taken = new Set(rows.map((r) => r.name.toLowerCase()));
  if (!taken.has(name.toLowerCase())) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : '';
  for (let n = 2; ; n++) if (!taken.has((stem + ' ' + n + ext).toLowerCase())) return stem + ' ' + n + ext;
}

async function make(view) {
  const base = state.root.url;
  const dir = folderOf(state.path);
  const rows = await cloudList(base, dir);
  let res;
  let landed;
  if (view.run) {
    // An item a view adds to its own folder's menu (a deck's "slide") makes its file itself.
    landed = await view.run(base, dir, rows);
    res = landed ? { ok: true } : null;
  } else if (view === 'folder') {
    landed = join(dir, freeName(rows, 'Untitled'));
    res = await cloudMkdir(base, landed);
  } else if (typeof view.blank === 'object') {
    landed = join(dir, freeName(rows, 'Untitled'));
    res = await cloudMkdir(base, landed);
    if (res && res.ok) {
      for (const [name, body] of Object.entries(view.blank)) {
        const file = name === 'index' ? 'index.' + view.ext[0] : name;
        res = await cloudPut(base, join(landed, file), body);
        if (!res || !res.ok) break;
      }
    }
  } else {
    let name = 'Untitled.' + view.ext[0];
    if (view.name === 'page' && !rows.some((r) => r.name === 'index.html')) name = 'index.html';
    landed = join(dir, freeName(rows, name));
    res = await cloudPut(base, landed, view.blank || '');
  }
  if (!res || !res.ok) return say('Could not make it here.');
  await refreshAt(base, dir);
  enter(landed);
}

let toast = null;
function say(text) {
  if (toast) toast.remove();
  toast = h('div.toast', { role: 'status' }, text);
  document.body.append(toast);
  setTimeout(() => toast && toast.remove(), 4000);
}

export function makeButton() {
  const menu = h('div.make-menu', { role: 'menu', hidden: true });
  const btn = h('button.make', { title: 'Make (n)', 'aria-label': 'Make', 'aria-haspopup': 'menu', 'aria-expanded': 'false' }, glyph('plus', 'glyph-lg'));
  const close = () => { menu.hidden = true; btn.setAttribute('aria-expanded', 'false'); };
  const open = async () => {
    if (!state.root || !editable()) return;
    const rows = await cloudList(state.root.url, folderOf(state.path)).catch(() => []);
    const items = MAKES.filter((v) => v.blank != null).map((v) => [
      v.name === 'page' && !rows.some((r) => r.name === 'index.html') ? 'site' : (LABEL[v.name] || v.name), v]);
    items.push(['folder', 'folder']);
    // A folder that wears a kind (a deck) offers that kind's own items first.
    const own = BUILT_IN.filter((v) => v.make && rows.some((r) => !r.dir && r.name === 'index.' + v.ext[0]));
    items.unshift(...own.flatMap((v) => v.make.map((m) => [m.label, m])));
    menu.replaceChildren(...items.map(([label, v]) => h('button.item', {
      role: 'menuitem', onclick: () => { close(); make(v); },
    }, glyph(v === 'folder' ? folderView.glyph : v.glyph), label)));
    menu.hidden = false;
    btn.setAttribute('aria-expanded', 'true');
    menu.querySelector('button')?.focus();
  };
  btn.addEventListener('click', () => (menu.hidden ? open() : close()));
  menu.addEventListener('keydown', (e) => {
    const items = [...menu.querySelectorAll('button')];
    const i = items.indexOf(document.activeElement);
    if (e.key === 'Escape') { close(); btn.focus(); }
    else if (e.key === 'ArrowDown') items[(i + 1) % items.length].focus();
    else if (e.key === 'ArrowUp') items[(i - 1 + items.length) % items.length].focus();
    else return;
    e.preventDefault();
  });
  document.addEventListener('click', (e) => { if (!menu.hidden && !menu.contains(e.target) && e.target !== btn && !btn.contains(e.target)) close(); });
  bind('n', () => { open(); }, 'Make something new');
  return h('div.make-wrap', btn, menu);
}

export { say };
