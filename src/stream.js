// The history list: the commits of the shown folder, newest first, grouped by day, with runs of one
// author's commits folded together. Chats join it once chats are drawn in the client.
import { state, onLocation, atAccount } from './core/state.js';
import { treeLog } from './core/net.js';
import { onHistory } from './core/watch.js';
import { h, fill } from './core/dom.js';
import { parentOf } from './core/util.js';
import { rowOf } from './tree.js';

const box = h('section.history', { 'aria-label': 'History' });
let turn = 0;
let lastFolder = null;
let lastList = [];

function folderShown() {
  const p = state.path;
  if (p.startsWith('.vasp')) return '';
  const row = rowOf(p);
  return !p || (row && row.dir) ? p : parentOf(p);
}

const within = (p, ms) => Promise.race([p, new Promise((ok) => setTimeout(() => ok(null), ms))]);

async function load() {
  const mine = ++turn;
  if (!state.root || !state.root.url || atAccount()) { lastList = []; return draw(); }
  const folder = folderShown();
  const list = await within(treeLog(state.root.url, folder), 3000);
  if (mine !== turn) return;
  if (Array.isArray(list)) lastList = list;
  else if (folder !== lastFolder) lastList = [];
  lastFolder = folder;
  draw();
}

const dayOf = (d) => new Date(d).toDateString();

// groups folds a commit list into days and runs of one author.
export function groups(list) {
  const days = [];
  for (const c of list) {
    const day = dayOf(c.date);
    let g = days[days.length - 1];
    if (!g || g.day !== day) days.push((g = { day, runs: [] }));
    const run = g.runs[g.runs.length - 1];
    if (run && run.author === c.author) run.commits.push(c);
    else g.runs.push({ author: c.author, commits: [c] });
  }
  return days;
}

function draw() {
  if (!lastList.length) return fill(box);
  fill(box, h('h3', 'History'), groups(lastList).map((g) => h('div.day',
    h('div.day-name', { text: g.day }),
    g.runs.map((run) => h('div.run',
      h('span.who', { text: run.author }),
      run.commits.slice(0, 3).map((c) => h('div.commit', { title: c.hash },
        h('span.subject', { text: c.subject }),
        c.ahead ? h('span.ahead', 'not pushed') : null,
        (c.decoration || '').split(', ').filter((d) => d.startsWith('tag: ')).map((t) => h('span.tag', { text: t.slice(5) })))),
      run.commits.length > 3 ? h('div.more', { text: '+' + (run.commits.length - 3) + ' more' }) : null)))));
}

export function installStream() {
  onLocation(() => load());
  onHistory(() => load());
  load();
  return box;
}
