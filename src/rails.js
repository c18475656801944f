// The rails: the bar across the top (place, crumbs of the path, who is here, the make menu) and the
// column beside the stage (the rows of the folder that holds what is shown, or the place's card at
// the top, and the history list).
import { state, onLocation, enter, inProject } from './core/state.js';
import { cloudList, onListing } from './core/net.js';
import { h, fill, glyph, virtualRows, note } from './core/dom.js';
import { parentOf } from './core/util.js';
import { drawRow, ROW } from './rows.js';
import { presence, onPresence, faceFor, follow } from './presence.js';
import { makeButton } from './make.js';
import { installStream } from './stream.js';
import { bind } from './core/keys.js';
import { linkTo } from './router.js';

const crumbs = h('nav.crumbs', { 'aria-label': 'Path' });
const faces = h('div.faces', { 'aria-label': 'Who is here' });
const holder = h('div.holder');
const rail = h('aside.rail', { 'aria-label': 'Folder' }, holder);
const bar = h('header.bar', { 'data-drag': '' }, crumbs, h('div.spacer', { 'data-drag': '' }), faces);

function drawCrumbs() {
  const root = state.root;
  if (!root) return fill(crumbs);
  const parts = state.path ? state.path.split('/') : [];
  const link = (label, path, current) => h('a.crumb', {
    href: linkTo(path), 'aria-current': current ? 'page' : null,
    onclick: (e) => { e.preventDefault(); enter(path); },
  }, label);
  fill(crumbs,
    h('button.up.quiet', { title: 'Up (Backspace)', 'aria-label': 'Up', disabled: !state.path, onclick: () => enter(parentOf(state.path)) }, glyph('arrow-up', 'glyph-lg')),
    link(root.name || root.key, '', !parts.length),
    parts.map((p, i) => [h('span.sep', '/'), link(p, parts.slice(0, i + 1).join('/'), i === parts.length - 1)]));
}

function drawFaces() {
  fill(faces, presence.roster.map((t) => {
    const f = faceFor(t, (t.active ? 'active' : 'idle') + (presence.followed === t.id ? '.followed' : ''));
    f.setAttribute('role', 'button');
    f.tabIndex = 0;
    f.addEventListener('click', () => follow(t.id));
    return f;
  }));
}

let offListing = null;
let turn = 0;
async function drawHolder() {
  const mine = ++turn;
  if (offListing) offListing();
  offListing = null;
  const root = state.root;
  if (!root || !root.url) return fill(holder);
  if (!state.path) {
    return fill(holder, h('div.card',
      h('h2', { text: root.name || root.key }),
      root.disk ? h('p.disk', { text: root.disk }) : null,
      root.branch ? h('p.branch', { text: 'on ' + root.branch }) : null,
      root.home ? h('p.home', { text: root.home }) : null));
  }
  const dir = parentOf(state.path);
  offListing = onListing(root.url, dir, () => drawHolder());
  let rows;
  try { rows = await cloudList(root.url, dir); } catch (err) {
    if (mine === turn) fill(holder, note('Could not list this folder: ' + err.message, 'bad'));
    return;
  }
  if (mine !== turn) return;
  const shown = rows.filter((r) => r.name !== '.vasp');
  const list = virtualRows(shown, (r) => drawRow(r, dir, { current: state.path }), ROW, 'rows rail-rows');
  fill(holder, h('div.holder-head', h('a.crumb', { href: '#', onclick: (e) => { e.preventDefault(); enter(dir); } }, (dir || root.name || '') + '/')), list);
  const i = shown.findIndex((r) => (dir ? dir + '/' : '') + r.name === state.path);
  if (i >= 0) requestAnimationFrame(() => list.reveal(i));
}

export function installRails(app) {
  const history = installStream();
  rail.append(history);
  bar.append(makeButton());
  app.prepend(bar);
  app.querySelector('.body').prepend(rail);
  onLocation((moved) => {
    document.body.classList.toggle('at-top', !state.path);
    document.body.classList.toggle('open-project', inProject());
    drawCrumbs();
    if (moved) drawHolder();
  });
  onPresence(drawFaces);
  drawCrumbs();
  drawHolder();
  bind('Backspace', () => { if (state.path) enter(parentOf(state.path)); }, 'Up to the folder above');
  bind('alt+ArrowUp', () => { if (state.path) enter(parentOf(state.path)); });
}
