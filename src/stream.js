// The history list: the commits of the shown folder and the chats of the place, newest first, grouped
// by day. A chat holds the commits that name its number; runs of one author's other commits fold
// together; finished chats are hidden unless in focus or their day is opened.
import { state, onLocation, atAccount } from './core/state.js';
import { treeLog } from './core/net.js';
import { onHistory } from './core/watch.js';
import { h, fill } from './core/dom.js';
import { parentOf } from './core/util.js';
import { rowOf } from './tree.js';
import { chats, focus, onChats, placeKey, open } from './chat/chats.js';
import { rowOf as chatRow, samePlace } from './chat/words.js';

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
const ms = (d) => new Date(d).getTime() || 0;

// records puts commits and chats on one line, newest first: each chat is a "said" record timed by
// its at (else created) holding the commits that name its number; other commits are "changed".
export function records(commits, chatList) {
  const said = chatList.map((c) => ({ kind: 'said', chat: c, date: c.at || c.created || 0, changes: [] }));
  const byNumber = new Map(said.filter((r) => r.chat.number).map((r) => [r.chat.number, r]));
  const out = [...said];
  for (const c of commits) {
    const mine = (c.chats || []).filter((n) => byNumber.has(n));
    if (mine.length) for (const n of mine) byNumber.get(n).changes.push(c);
    else out.push({ kind: 'changed', commit: c, date: c.date });
  }
  return out.sort((a, b) => ms(b.date) - ms(a.date));
}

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

// The chats of the open place: those without a home or homed here.
const placeChats = () => [...chats.values()].filter((c) => !c.local && (!c.home || samePlace(c.home, placeKey())));
const opened = new Set();

const commitLine = (c) => h('div.commit', { title: c.hash },
  h('span.subject', { text: c.subject }),
  c.ahead ? h('span.ahead', 'not pushed') : null,
  (c.decoration || '').split(', ').filter((d) => d.startsWith('tag: ')).map((t) => h('span.tag', { text: t.slice(5) })));

function runOf(run) {
  return h('div.run',
    h('span.who', { text: run.author }),
    run.commits.slice(0, 3).map(commitLine),
    run.commits.length > 3 ? h('div.more', { text: '+' + (run.commits.length - 3) + ' more' }) : null);
}

function draw() {
  const all = records(lastList, placeChats());
  if (!all.length) return fill(box);
  const days = [];
  for (const r of all) {
    const day = dayOf(r.date);
    let g = days[days.length - 1];
    if (!g || g.day !== day) days.push((g = { day, items: [], hidden: 0 }));
    const finished = r.kind === 'said' && r.chat.state === 'archived' && r.chat.id !== focus.id;
    if (finished && !opened.has(day)) { g.hidden++; continue; }
    if (r.kind === 'changed') {
      const last = g.items[g.items.length - 1];
      if (last && last.run && last.run.author === r.commit.author) last.run.commits.push(r.commit);
      else g.items.push({ run: { author: r.commit.author, commits: [r.commit] } });
    } else g.items.push({ said: r });
  }
  fill(box, h('h3', 'History'), days.map((g) => h('div.day',
    h('div.day-name', { text: g.day }),
    g.items.map((it) => (it.run ? runOf(it.run) : h('div.said' + (it.said.chat.state === 'archived' ? '.done' : ''),
      h('a.chat-link', { href: '#', onclick: (e) => { e.preventDefault(); open(it.said.chat.id); } },
        it.said.chat.number ? '#' + it.said.chat.number + ' ' : '', chatRow(it.said.chat).label),
      it.said.changes.slice(0, 3).map(commitLine)))),
    g.hidden ? h('button.quiet.small.more', { type: 'button', onclick: () => { opened.add(g.day); draw(); } }, g.hidden + ' done') : null)));
}

export function installStream() {
  onChats((why) => { if (why === 'list' || why === 'focus') draw(); });
  onLocation(() => load());
  onHistory(() => load());
  load();
  return box;
}
