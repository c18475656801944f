// The chat side of the workspace put together: the panel beside the stage, the ask bar below it,
// who is signed in (with signing in and out), and the keys: "/" types in the bar, "c" shows the chats.
import { h, glyph } from '../core/dom.js';
import { bind } from '../core/keys.js';
import { state, inProject } from '../core/state.js';
import { me, onSignIn, signOut } from '../token.js';
import { installAsk, ask, setMode, setLabel, setTools, setLeft, focusBar, barText, setHint } from '../ask.js';
import { signIn } from '../auth.js';
import { chats, focused, open, onChats, say, loadList } from './chats.js';
import { installPanel, chatHooks, openChat } from './panel.js';
import { installLive, liveHooks } from './live.js';
import { installThreads } from './thread.js';
import { installSpots, selected, unpoint } from './spot.js';
import { rowOf } from './words.js';
import { report } from '../presence.js';
import { chats as routed } from '../router.js';

function togglePanel(show = !document.body.classList.contains('chats-open')) {
  document.body.classList.toggle('chats-open', show);
  toggle.setAttribute('aria-pressed', show ? 'true' : 'false');
}
const toggle = h('button.quiet.chat-toggle', { type: 'button', title: 'Chats (c)', 'aria-label': 'Chats', onclick: () => togglePanel() },
  glyph('people'), h('span.count'));

function drawWho() {
  if (me.username) {
    setTools(h('span.who-am-i', { text: '@' + me.username, title: me.email || '' }),
      h('button.quiet.small.sign-out', { type: 'button', onclick: () => signOut() }, 'Sign out'));
  } else {
    setTools(h('button.quiet.small.sign-in', { type: 'button', onclick: () => signIn() }, 'Sign in'));
  }
}

const panelOpen = () => document.body.classList.contains('chats-open');

// inStep keeps the bar's label and the unseen count in step with the chats; leaving a chat that is
// gone or closed steps the bar out of chat mode.
function inStep() {
  const c = focused();
  if (c) {
    const r = rowOf(c);
    setLabel((r.number ? '#' + r.number + ' ' : '') + r.label);
  } else if (ask.mode === 'chat') {
    setMode(barText() ? 'ask' : 'idle', '');
  }
  const unseen = [...chats.values()].filter((x) => x.unseen).length;
  toggle.querySelector('.count').textContent = unseen ? String(unseen) : '';
  toggle.classList.toggle('unseen', unseen > 0);
}

// toChat puts the bar inside the chat in focus.
function toChat() {
  const c = focused();
  if (!c) return;
  togglePanel(true);
  if (ask.mode !== 'chat') setMode('chat', c.draft || '');
  inStep();
}

export function installChats(app) {
  const bar = installAsk();
  setLeft(toggle);
  app.append(bar);
  app.querySelector('.body').append(installPanel());
  installSpots(bar);
  installThreads();
  ask.onSay = async (text) => {
    if (!state.root || !state.root.url || !inProject()) throw new Error('open a folder to talk about it');
    // A new question starts a new chat; inside a chat it is a reply.
    if (ask.mode !== 'chat') open(null, false);
    const point = selected();
    await say(text, null, point);
    toChat();
    unpoint();
    togglePanel(true);
    report(true);
  };
  ask.onInput = (text) => {
    if (ask.mode === 'ask' && focused() && panelOpen()) setMode('chat');
    const c = ask.mode === 'chat' ? focused() : null;
    if (c) c.draft = text;
  };
  ask.onEscape = () => { open(null); setMode('ask', ''); };
  liveHooks.idle = () => ask.mode === 'idle' && !barText();
  liveHooks.toChat = toChat;
  chatHooks.opened = toChat;
  // The address names the chat in focus by its number (or its id before it has one).
  routed.open = (which) => {
    const c = chats.get(which) || [...chats.values()].find((x) => String(x.number) === String(which));
    if (c) { openChat(c.id); toChat(); }
  };
  routed.refresh = loadList;
  let last = null;
  onChats(() => {
    const now = focused();
    const name = now ? String(now.number || now.id) : null;
    if (name !== routed.focused) { routed.focused = name; routed.onFocus(); }
    // Another chat in focus brings its own draft into the bar.
    if (now !== last) {
      if (last && ask.mode === 'chat') last.draft = barText();
      last = now;
      if (now && ask.mode === 'chat') setMode('chat', now.draft || '');
      setHint('');
    }
    inStep();
  });
  onSignIn((on) => {
    drawWho();
    if (!on) { open(null); setMode('ask', ''); }
  });
  drawWho();
  installLive();
  // A chat named in the address the page was opened at.
  const asked = new URLSearchParams(location.search).get('chat');
  if (asked) loadList().then(() => routed.open(asked));
  bind('/', () => { focusBar(); }, 'Type in the ask bar');
  bind('c', () => { togglePanel(); }, 'Show or hide the chats');
  return bar;
}
