// Threads on parts of files: every open thread on the file shown gets a mark beside its part, and the
// thread in focus opens in a small box next to that part, with its messages and a reply line.
import { h, fill, glyph } from '../core/dom.js';
import { state, onLocation } from '../core/state.js';
import { find } from '../cursors.js';
import { chats, focused, open, onChats, say, isThread } from './chats.js';
import { partOf, fileOf } from './words.js';
import { said } from './text.js';

const layer = h('div.thread-layer');
const talk = h('ol.thread-messages');
const reply = h('textarea.thread-reply', { rows: 1, placeholder: 'Reply in this thread…', 'aria-label': 'Reply in this thread' });
const why = h('div.ask-hint', { role: 'status' });
const title = h('span.thread-title');
const box = h('aside.thread-box', { 'aria-label': 'Thread', hidden: true },
  h('div.thread-head', title, h('button.quiet.small', { type: 'button', 'aria-label': 'Close thread', onclick: () => open(null) }, '×')),
  talk, reply, why);
const marks = new Map();
let shown = null;

// threadsHere: the open threads on parts of the file shown.
function threadsHere() {
  return [...chats.values()].filter((c) => c.state !== 'archived' && isThread(c) && fileOf(partOf(c).at) === state.path);
}

function drawBox() {
  const c = focused();
  const part = c && isThread(c) ? partOf(c) : null;
  shown = part && fileOf(part.at) === state.path ? c : null;
  box.hidden = !shown;
  if (!shown) return;
  title.textContent = (c.number ? '#' + c.number + ' ' : '') + 'on ' + part.at;
  // The part's own words are quoted once, above the thread.
  fill(talk, part.quote ? h('li.thread-quote', h('blockquote.quote', { text: part.quote })) : null,
    (c.messages || []).map((m) => h('li.msg', { 'data-msg': m.id },
    h('div.msg-head', h('span.who', { text: m.author || 'someone' })),
    m.quote && m.quote !== part.quote ? h('blockquote.quote', { text: m.quote }) : null,
    said(m.text))));
  requestAnimationFrame(() => { talk.scrollTop = talk.scrollHeight; });
}

function drawMarks() {
  const want = new Set();
  for (const c of threadsHere()) {
    want.add(c.id);
    if (marks.has(c.id)) continue;
    const m = h('button.thread-mark', { type: 'button', title: 'Thread' + (c.number ? ' #' + c.number : ''), onclick: () => open(c.id) }, glyph('thread'));
    marks.set(c.id, m);
    layer.append(m);
  }
  for (const [id, m] of marks) if (!want.has(id)) { m.remove(); marks.delete(id); }
}

// Where each part is, found again every 30 frames or when its element left the page.
const found = new Map();
let frames = 0;
function partEl(at) {
  let el = found.get(at);
  if (frames % 30 === 0 || !el || !el.isConnected) {
    const hit = find(at);
    el = hit ? hit.el : null;
    found.set(at, el);
  }
  return el;
}

// place keeps the marks and the box beside their parts as the page scrolls, while there are any.
let running = false;
function kick() {
  if (running || (!marks.size && !shown)) return;
  running = true;
  requestAnimationFrame(place);
}
function place() {
  frames++;
  for (const [id, m] of marks) {
    const c = chats.get(id);
    const el = c && partEl(partOf(c).at);
    const hit = el && { el };
    m.hidden = !hit;
    if (hit) {
      const r = hit.el.getBoundingClientRect();
      m.style.transform = `translate(${Math.min(r.right + 4, innerWidth - 28)}px, ${r.top}px)`;
    }
  }
  if (shown) {
    const el = partEl(partOf(shown).at);
    const hit = el && { el };
    if (hit && innerWidth > 720) {
      const r = hit.el.getBoundingClientRect();
      const w = box.offsetWidth || 320;
      // Under the part, where it leaves the part itself readable.
      const x = Math.max(8, Math.min(r.left, innerWidth - w - 8));
      const y = Math.max(52, Math.min(r.bottom + 6, innerHeight - box.offsetHeight - 70));
      box.style.transform = `translate(${x}px, ${y}px)`;
      box.classList.remove('docked');
    } else box.classList.add('docked');
  }
  if (marks.size || shown) requestAnimationFrame(place);
  else running = false;
}

async function send() {
  const text = reply.value.trim();
  if (!text || !shown) return;
  const part = partOf(shown);
  why.textContent = '';
  try {
    await say(text, { at: part.at, quote: part.quote });
    reply.value = '';
  } catch (err) {
    why.textContent = 'Not sent: ' + (err && err.message ? err.message : err) + '. Your reply is kept.';
    why.className = 'ask-hint bad';
  }
}

export function installThreads() {
  reply.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); send(); }
    else if (e.key === 'Escape') { e.preventDefault(); open(null); }
  });
  layer.append(box);
  document.body.append(layer);
  const redraw = () => { found.clear(); drawMarks(); drawBox(); kick(); };
  onChats(redraw);
  onLocation(redraw);
}
