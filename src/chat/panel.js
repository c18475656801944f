// The chat panel beside the stage: the list of the place's chats (number, label, draft, unseen, done)
// and, with a chat in focus, its messages. Each message that points somewhere links to that spot.
import { h, fill, glyph } from '../core/dom.js';
import { ago } from '../core/util.js';
import { chats, focused, open, onChats, done, reopen, isThread, plan } from './chats.js';
import { rowOf, partOf } from './words.js';
import { said } from './text.js';
import { goTo } from './spot.js';

const list = h('ol.chat-list', { 'aria-label': 'Chats' });
const talk = h('ol.messages', { 'aria-live': 'polite' });
const head = h('div.chat-head');
const showDone = h('button.quiet.show-done', { type: 'button' });
export const panel = h('aside.chat-panel', { 'aria-label': 'Chats', tabindex: -1 }, head, list, showDone, talk);

let withDone = false;
showDone.addEventListener('click', () => { withDone = !withDone; draw(); });

const byNewest = (a, b) => (b.updated || b.created || 0) - (a.updated || a.created || 0);

function chatRow(c) {
  const r = rowOf(c);
  const el = h('li.chat-row' + (r.unseen ? '.unseen' : '') + (r.done ? '.done' : ''), { 'data-chat': r.id },
    h('button.chat-open', { type: 'button', onclick: () => openChat(r.id), title: r.label },
      r.number ? h('span.num', { text: '#' + r.number }) : null,
      h('span.label', { text: r.label }),
      r.unseen ? h('span.dot', { 'aria-label': 'unseen' }) : null,
      isThread(c) ? glyph('paragraph') : null,
      r.draft ? h('span.draft', { text: r.draft }) : null),
    h('button.quiet.small', { type: 'button', title: r.done ? 'Reopen' : 'Done',
      onclick: () => (r.done ? reopen(r.id) : done(r.id)).catch(() => {}) }, r.done ? 'reopen' : 'done'));
  return el;
}

function drawList() {
  const all = [...chats.values()].filter((c) => !c.local || c.messages?.length).sort(byNewest);
  const shown = all.filter((c) => withDone || c.state !== 'archived');
  const hidden = all.length - shown.length;
  fill(list, shown.length ? shown.map(chatRow) : h('li.empty', 'No chats yet. Say something below.'));
  showDone.hidden = !hidden && !withDone;
  showDone.textContent = withDone ? 'hide done' : 'show done (' + hidden + ')';
}

function message(m) {
  const spot = m.at ? h('a.spot', { href: '#', onclick: (e) => { e.preventDefault(); goTo(m.at); } }, m.at) : null;
  return h('li.msg' + (m.role === 'user' ? '' : '.answer'), { 'data-msg': m.id },
    h('div.msg-head', h('span.who', { text: m.author || 'someone' }), h('time', { text: m.ts ? ago(m.ts) : '' }), spot),
    m.quote ? h('blockquote.quote', { text: m.quote }) : null,
    said(m.text));
}

// dayInput: the day a chat is planned on, as a date field; changing it moves the chat.
function dayInput(c) {
  const d = c.at ? new Date(c.at) : null;
  const pad = (n) => String(n).padStart(2, '0');
  const value = d ? d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) : '';
  const input = h('input.day', { type: 'date', value, title: 'Planned for', 'aria-label': 'Planned for' });
  input.addEventListener('change', () => {
    const [y, m, day] = input.value.split('-').map(Number);
    plan(c.id, input.value ? new Date(y, m - 1, day).getTime() : 0).catch(() => {});
  });
  return input;
}

function drawChat(c) {
  const r = rowOf(c);
  const part = partOf(c);
  fill(head,
    h('button.quiet.back', { type: 'button', title: 'All chats (Escape)', 'aria-label': 'All chats', onclick: () => open(null) }, '←'),
    h('h2', r.number ? h('span.num', { text: '#' + r.number }) : null, h('span', { text: r.label })),
    part ? h('button.quiet.small', { type: 'button', onclick: () => goTo(part.at) }, 'show part') : null,
    dayInput(c),
    h('button.quiet.small', { type: 'button', onclick: () => (r.done ? reopen(r.id) : done(r.id)).catch(() => {}) }, r.done ? 'reopen' : 'done'));
  const ms = c.messages || [];
  fill(talk, ms.length ? ms.map(message) : h('li.empty', c.messages ? 'Nothing said yet.' : 'Loading…'));
  requestAnimationFrame(() => { talk.scrollTop = talk.scrollHeight; });
}

function draw() {
  const c = focused();
  panel.classList.toggle('in-chat', !!c);
  if (c) return drawChat(c);
  fill(head, h('h2', 'Chats'));
  fill(talk);
  drawList();
}

// chatHooks.opened() is told when the person opened a chat.
export const chatHooks = { opened: () => {} };

// openChat focuses a chat; a thread on a part walks to that part first.
export function openChat(id) {
  open(id);
  chatHooks.opened();
  const c = focused();
  const part = c && partOf(c);
  if (part) goTo(part.at);
}

export function installPanel() {
  onChats(draw);
  draw();
  return panel;
}
