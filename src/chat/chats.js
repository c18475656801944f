// Chats of the open place: the list, the chat in focus, loading messages from the chat files, saying
// something at a spot, and starting the agents a message names. Chats are files under .vasp/chats/.
import { state } from '../core/state.js';
import { ask, cloudPut, treeChats } from '../core/net.js';
import { encPath, listeners } from '../core/util.js';
import { me } from '../token.js';
import { mergeMessages, messageFile, mentions, agentWords, agentBody, partOf, fileOf, samePlace, chatAt } from './words.js';

export const chats = new Map();
const told = listeners();
// onChats(fn): fn(why) when the list, a chat or the focus changed.
export const onChats = (fn) => told.add(fn);
export const tell = (why) => told.tell(why);

export const focus = { id: null };
export const focused = () => (focus.id != null ? chats.get(focus.id) || null : null);

// Messages written after the page loaded count as live: they may ring the bell or move the page.
export const loadedAt = Date.now();

const base = () => (state.root && state.root.url) || '';
// placeKey: the open place's own key (a local folder's root is keyed by its path on disk).
export const placeKey = () => (state.root ? state.root.placeKey || state.root.key : '');
const dir = (id) => '.vasp/chats/' + id;

function chatOf(id) {
  let c = chats.get(id);
  if (!c) chats.set(id, (c = { id, messages: null, unseen: false, draft: '', files: new Map() }));
  return c;
}

// A day a new chat is planned on (set by a calendar that starts a chat on a day).
export const planned = { at: 0 };

const ROW = ['author', 'name', 'updated', 'at', 'span', 'home', 'members', 'pins', 'number', 'state', 'created', 'waiting'];

// loadList reads the chat list of the open place; chats that vanished are forgotten.
let listTurn = 0;
export async function loadList() {
  const mine = ++listTurn;
  const b = base();
  const rows = b ? await treeChats(b) : [];
  if (mine !== listTurn || b !== base() || rows == null) return;
  const seen = new Set();
  for (const r of rows) {
    if (!r || typeof r.id !== 'string' || !r.id) continue;
    seen.add(r.id);
    const c = chatOf(r.id);
    for (const k of ROW) c[k] = r[k];
  }
  for (const id of [...chats.keys()]) if (!seen.has(id) && !chats.get(id).local) chats.delete(id);
  tell('list');
}

// loadChat reads a chat's messages (only files that are new or changed); the fresh ones are given.
export async function loadChat(id) {
  const b = base();
  if (!b || id == null) return [];
  const listing = await ask(b + '/' + encPath(dir(id)) + '/');
  const rows = listing && Array.isArray(listing.rows) ? listing.rows : null;
  if (!rows || !rows.some((r) => r.name === 'chat.json') || b !== base()) return [];
  const c = chatOf(id);
  const files = rows.filter((r) => !r.dir && r.name !== 'chat.json' && r.name.endsWith('.json'))
    .sort((a, b2) => (a.name < b2.name ? -1 : a.name > b2.name ? 1 : 0));
  const want = files.filter((f) => c.files.get(f.name) !== f.id || !c.messages);
  const got = await Promise.all(want.map((f) => ask(b + '/' + encPath(dir(id) + '/' + f.name))));
  const read = [];
  want.forEach((f, i) => {
    const m = got[i];
    // A file that does not parse as a message is left out.
    if (!m || typeof m !== 'object' || Array.isArray(m) || typeof m.id !== 'string') return;
    c.files.set(f.name, f.id);
    read.push({ ...m, text: typeof m.text === 'string' ? m.text : '', file: f.name });
  });
  const { messages, fresh } = mergeMessages(c.messages || [], read);
  messages.sort((x, y) => (x.file < y.file ? -1 : x.file > y.file ? 1 : 0));
  c.messages = messages;
  tell('chat');
  return fresh;
}

// open focuses a chat (null for none), loading its messages unless the caller does.
export function open(id, load = true) {
  focus.id = id;
  const c = focused();
  if (c) c.unseen = false;
  tell('focus');
  if (c && !c.messages && load) loadChat(id);
}

// isThread: the chat is a thread on a part of a file.
export const isThread = (c) => !!partOf(c);

// newest: the newest chat of this place that is not done and not a thread on a part.
export function newest() {
  const key = placeKey();
  let best = null;
  for (const c of chats.values()) {
    if (c.state === 'archived' || isThread(c)) continue;
    if (c.home && !samePlace(c.home, key)) continue;
    if (!best || (c.updated || c.created || 0) > (best.updated || best.created || 0)) best = c;
  }
  return best;
}

export const uuid = () => (crypto.randomUUID ? crypto.randomUUID() : String(Math.random()).slice(2) + Date.now());

async function put(path, body) {
  const res = await cloudPut(base(), path, typeof body === 'string' ? body : JSON.stringify(body));
  if (!res || !res.ok) {
    const why = res ? (await res.text().catch(() => '')).trim() : '';
    throw new Error(why || 'the server cannot be reached');
  }
}

// change writes only the given fields of a chat's chat.json.
export async function change(id, fields) {
  await put(dir(id) + '/chat.json', fields);
  await loadList();
}
export const done = (id) => change(id, { state: 'archived' });
export const reopen = (id) => change(id, { state: 'open' });
// plan moves a chat on the calendar: to the start of a day (milliseconds), or off it with 0.
export const plan = (id, at) => change(id, { at });

// pointAt: where a message points. The given spot, else the person's selection, else the last point
// of the focused chat when it is in the open file, else the open path.
export function pointAt(spot, selected) {
  if (spot) return spot;
  if (selected) return selected;
  const c = focused();
  const pins = c ? (c.messages || []).filter((m) => m.at) : [];
  const last = pins[pins.length - 1];
  if (last && state.path && fileOf(last.at) === state.path) return { at: last.at, quote: last.quote || '' };
  return { at: state.path };
}

// say writes text as a message of the focused chat (starting one when none is focused, or joining
// the thread already at a part), then starts the agents it names. A failure throws; the caller keeps
// the text.
export async function say(text, spot, selected) {
  if (!base()) throw new Error('nothing is open');
  const point = pointAt(spot, selected);
  let c = focused();
  if (!c && point.at && partOf({ messages: [point] })) {
    const there = chatAt([...chats.values()], point);
    if (there) { open(there.id); c = there; }
  }
  if (!c) {
    const id = uuid();
    const meta = { state: 'open', created: Date.now() };
    if (planned.at) meta.at = planned.at;
    await put(dir(id) + '/chat.json', meta);
    c = chatOf(id);
    Object.assign(c, meta, { home: placeKey(), messages: [], local: true });
    planned.at = 0;
    open(id);
  }
  const ts = Date.now();
  const msg = { id: uuid(), role: 'user', text, ts, author: me.username || '' };
  if (point.at) msg.at = point.at;
  if (point.quote) msg.quote = String(point.quote).slice(0, 300);
  const file = messageFile(ts, msg.id);
  c.messages = [...(c.messages || []), { ...msg, file }];
  const draft = c.draft;
  c.draft = '';
  c.state = 'open';
  tell('chat');
  try {
    await put(dir(c.id) + '/chat.json', { state: 'open' });
    await put(dir(c.id) + '/' + file, msg);
  } catch (err) {
    c.messages = c.messages.filter((m) => m.id !== msg.id);
    c.draft = draft || text;
    tell('chat');
    throw err;
  }
  c.local = false;
  await loadList();
  await startAgents(c, text);
  return msg;
}

// startAgents posts the agent verb for every name the text mentions that is not a member of the
// chat; only inside the desktop shell. An unknown name is refused by the machine and changes nothing.
export async function startAgents(c, text) {
  if (!window.desktop) return;
  const members = c.members || [];
  const names = mentions(text).filter((n) => !members.includes(n));
  if (!names.length) return;
  const folder = samePlace(c.home || placeKey(), placeKey()) && state.root.disk ? state.root.disk : (c.home || placeKey());
  const words = agentWords(c.number, text);
  for (const name of names) {
    try {
      await fetch('/agent', { method: 'POST', body: agentBody(name, folder, words) });
    } catch {}
  }
}

// forgetAll drops every chat (signing out, another place).
export function forgetChats() {
  chats.clear();
  focus.id = null;
  tell('list');
}
