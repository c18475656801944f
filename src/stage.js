// The stage: the open path drawn by its view. A listing or file that fails to load shows a short
// message in its place; the rest keeps working.
import { state, onLocation, enter } from './core/state.js';
import { h, fill, note } from './core/dom.js';
import { readEntry, tooBigText } from './files.js';
import { drawer } from './views/registry.js';
import { ctxFor } from './core/watch.js';
import { originOf } from './server.js';
import { encPath, parentOf } from './core/util.js';
import { onListing, onTreeEvent } from './core/net.js';

export const stage = h('main.stage', { id: 'stage', tabindex: -1 });
let ctx = null;
let turn = 0;

function tooBig(entry) {
  const url = originOf(entry) + '/' + encPath(entry.file);
  return h('div.too-big', { 'data-vasp-at': entry.path },
    h('p', { text: tooBigText(entry) }),
    h('a.button', { href: url, download: entry.name }, 'Download'));
}

// opener asks for a folder of this machine when nothing is open.
function opener() {
  const input = h('input.folder-input', { type: 'text', placeholder: '/home/you/notes', 'aria-label': 'Folder', spellcheck: 'false' });
  const go = (e) => {
    e.preventDefault();
    const v = input.value.trim();
    if (v) location.assign('/?open=' + encodeURIComponent(v));
  };
  return h('form.opener', { onsubmit: go },
    h('h1', 'vasp'),
    h('p', 'Open a folder of this machine:'),
    h('div.opener-row', input, h('button', { type: 'submit' }, 'Open')));
}

// draw shows the open path again (after a move, a reset or a change of the row).
export async function draw() {
  const mine = ++turn;
  const path = state.path;
  if (!state.root || !state.root.url) {
    if (ctx) ctx.cleanup();
    ctx = null;
    fill(stage, state.root ? note('Nothing to show here.') : opener());
    return;
  }
  let entry;
  try {
    entry = await readEntry(path);
  } catch (err) {
    if (mine !== turn) return;
    if (ctx) ctx.cleanup();
    ctx = null;
    fill(stage, note('Could not load ' + (path || 'this folder') + ': ' + err.message, 'bad'));
    return;
  }
  if (mine !== turn) return;
  if (ctx) ctx.cleanup();
  ctx = null;
  if (!entry) {
    fill(stage, note('No such file: ' + path, 'bad'));
    return;
  }
  stage.dataset.kind = entry.view.name;
  if (entry.tooBig) { fill(stage, tooBig(entry)); return; }
  const view = drawer(entry.view);
  ctx = ctxFor(originOf(entry), entry, entry);
  let el;
  try {
    el = await view.render(entry, ctx);
  } catch (err) {
    fill(stage, note('Could not draw ' + entry.name + ': ' + err.message, 'bad'));
    return;
  }
  if (mine !== turn) return;
  fill(stage, el);
  if (view.upgrade) {
    const better = await view.upgrade(el, entry, ctx);
    if (better && mine === turn) fill(stage, better);
  }
}

let watching = null;
export function installStage() {
  let last = null;
  onLocation((moved) => {
    if (!moved) return;
    const key = state.key;
    if (key === last) return;
    last = key;
    // A file that appears or vanishes in its folder is drawn again (a folder redraws itself).
    if (watching) watching();
    watching = state.root && state.path ? onListing(state.root.url, parentOf(state.path), () => {
      const row = stage.firstElementChild;
      if (!row || row.classList.contains('note')) draw();
    }) : null;
    draw();
  });
  // A reset reloads what is shown; drafts stay, since entries read them first.
  onTreeEvent((msg) => { if (msg.type === 'reset') draw(); });
  draw();
  return stage;
}

// up walks to the folder above.
export const up = () => { if (state.path) enter(parentOf(state.path)); };
