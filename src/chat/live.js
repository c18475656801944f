// Chats kept live: the list and the chat in focus follow "chat" and "reset" events, the place opened
// and who is signed in. A message someone else says live in the chat in focus rings the bell and,
// when it points somewhere else than the chat's own part, takes the page there.
import { state, onLocation } from '../core/state.js';
import { onTreeEvent } from '../core/net.js';
import { me, onSignIn } from '../token.js';
import { chats, focus, focused, open, loadList, loadChat, newest, forgetChats, loadedAt, isThread, tell } from './chats.js';
import { partOf } from './words.js';
import { goTo } from './spot.js';
import { report } from '../presence.js';

const hooks = { idle: () => false, toChat: () => {} };
// liveHooks: how the ask bar is asked whether it is idle and told to switch to the chat.
export const liveHooks = hooks;

// ring plays the chat bell.
export function ring() {
  try {
    const a = new Audio('/images/om.mp3');
    a.volume = 0.3;
    const p = a.play();
    if (p && p.catch) p.catch(() => {});
  } catch {}
}

// heardMessages reacts to messages that arrived for a chat.
function heardMessages(id, fresh) {
  const c = chats.get(id);
  if (!c || !fresh.length) return;
  const live = fresh.filter((m) => (m.ts || 0) > loadedAt);
  if (!live.length) return;
  if (focus.id !== id) { c.unseen = true; tell('unseen'); return; }
  const part = partOf(c);
  for (const m of live) {
    if (m.at && (!part || m.at !== part.at) && m.author !== me.username) goTo(m.at);
    if (m.author && m.author !== me.username) {
      ring();
      if (!isThread(c) && hooks.idle()) hooks.toChat();
    }
  }
  report(true);
}

async function reloadChat(id) {
  const fresh = await loadChat(id);
  heardMessages(id, fresh);
}

// settle reloads the list and, with nothing in focus, focuses the newest open chat of this place.
async function settle() {
  await loadList();
  if (focus.id == null) {
    const c = newest();
    if (c) open(c.id);
  }
}

export function installLive() {
  let key = null;
  onLocation(() => {
    const now = state.root ? state.root.url : null;
    if (now === key) return;
    key = now;
    forgetChats();
    if (now) settle();
  });
  onSignIn((on) => {
    if (!on) { forgetChats(); return; }
    settle();
  });
  onTreeEvent(async (msg) => {
    if (msg.type === 'chat' && msg.chat != null) {
      const id = String(msg.chat);
      const was = chats.has(id);
      await loadList();
      if (focus.id == null && !was) { const c = newest(); if (c && c.id === id) open(id, false); }
      if (chats.has(id)) await reloadChat(id);
    } else if (msg.type === 'reset') {
      await loadList();
      if (focus.id != null) await reloadChat(focus.id);
    }
  });
  key = state.root ? state.root.url : null;
  if (key) settle();
}

export { focused };
