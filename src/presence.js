// Presence: the other tabs on the open place (from the stream's "presence" messages), this tab's
// cursor reports (coalesced), following a peer, and what "here", "rename", "moved" and "reset"
// messages change.
import { state, onLocation, enter, commit, atAccount } from './core/state.js';
import { onTreeEvent, postCursor, placeAt, me } from './core/net.js';
import { h } from './core/dom.js';
import { listeners } from './core/util.js';
import { moveDrafts } from './drafts.js';

let roster = [];
let rosterJSON = '[]';
const crowds = new Map();
const told = listeners();
let myId = '';
me.then((id) => { myId = id; });

export const presence = {
  get roster() { return roster; },
  followed: null,
  hover: null,
  fx: 0,
  fy: 0,
};
export const onPresence = (fn) => told.add(fn);
export const crowdOf = (repo) => (crowds.get(repo) || []).filter((t) => t.id !== myId);

const keyOf = () => (state.root && !atAccount() ? state.root.key : null);
let presenceKey = null;

// colourOf gives every tab its own steady hue.
export function colourOf(id) {
  let n = 0;
  for (const c of String(id)) n = (n * 31 + c.charCodeAt(0)) >>> 0;
  return `hsl(${n % 360} 62% 48%)`;
}

export function faceFor(tab, cls = '') {
  const label = (tab.who || tab.id || '?').slice(0, 2);
  return h('span.face' + (cls ? '.' + cls : ''), {
    title: (tab.who || 'someone') + (tab.at ? ' \u2014 ' + tab.at : ''),
    style: { '--mark-color': colourOf(tab.id) },
    'data-tab': tab.id,
  }, label);
}

// Cursor reports: at most one pending, sent 90 ms after the previous one.
let pending = null;
let lastSent = 0;
let wantActive = false;
export function report(active = true) {
  wantActive = wantActive || active;
  if (pending) return;
  const wait = Math.max(0, 90 - (Date.now() - lastSent));
  pending = setTimeout(send, wait);
}
function send() {
  pending = null;
  const active = wantActive;
  wantActive = false;
  if (!presenceKey || !state.root || !state.root.url) return;
  lastSent = Date.now();
  const cursor = { at: state.path };
  const sel = selection();
  if (sel.length) cursor.sel = sel;
  if (presence.hover) {
    cursor.hover = presence.hover;
    if (presence.fx) cursor.fx = presence.fx;
    if (presence.fy) cursor.fy = presence.fy;
  }
  postCursor(state.root.url, cursor, active);
}

// addressOf: the data-vasp-at of el's nearest holder, with the nearest data-vasp-node below it.
export function addressOf(el) {
  let node = null;
  for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
    if (!node && e.dataset.vaspNode) node = e.dataset.vaspNode;
    if (e.dataset.vaspAt != null) return e.dataset.vaspAt + (node ? '/' + node : '');
  }
  return null;
}

function selection() {
  const s = document.getSelection();
  if (!s || s.isCollapsed || !s.rangeCount) return [];
  const r = s.getRangeAt(0);
  const start = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement;
  const at = start && addressOf(start);
  if (!at) return [];
  return [{ at, quote: s.toString().slice(0, 300) }];
}

function heardPresence(msg) {
  if (!presenceKey) return;
  const next = (Array.isArray(msg.users) ? msg.users : []).filter((t) => t && t.id !== myId);
  const json = JSON.stringify(next);
  if (!roster.length && next.length) report(false);
  if (json === rosterJSON) return;
  roster = next;
  rosterJSON = json;
  told.tell();
  followTick();
}

function followTick() {
  const f = presence.followed && roster.find((t) => t.id === presence.followed);
  if (f && typeof f.at === 'string' && f.at !== state.path) {
    following = true;
    enter(f.at);
    following = false;
  }
}
let following = false;

// follow a peer's tab (again to stop).
export function follow(id) {
  presence.followed = presence.followed === id ? null : id;
  told.tell();
  followTick();
}

export function installPresence() {
  onLocation((moved) => {
    const key = keyOf();
    if (key !== presenceKey) {
      presenceKey = key;
      roster = [];
      rosterJSON = '[]';
      told.tell();
    }
    if (moved && !following && presence.followed) {
      const f = roster.find((t) => t.id === presence.followed);
      if (!f || f.at !== state.path) { presence.followed = null; told.tell(); }
    }
    if (moved) report(true);
  });
  presenceKey = keyOf();
  onTreeEvent((msg) => {
    if (msg.type === 'presence') heardPresence(msg);
    else if (msg.type === 'here' && msg.repo) { crowds.set(msg.repo, Array.isArray(msg.here) ? msg.here : []); told.tell(); }
    else if (msg.type === 'rename' && state.root && state.root.owner && msg.name) {
      import('./nav.js').then(({ openKey }) => openKey(state.root.owner + '/' + msg.name, state.path));
    } else if (msg.type === 'moved' && state.root) moveDrafts(state.root.url, msg.from, msg.to);
    else if (msg.type === 'reset' && state.root && state.root.url) {
      const was = state.root;
      placeAt(was.url).then((card) => {
        if (card && state.root === was) commit({ root: { ...was, ...card, key: was.key, url: was.url } });
      });
    }
  });
  document.addEventListener('selectionchange', () => report(true));
  report(false);
}
