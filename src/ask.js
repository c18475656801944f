// The ask bar along the bottom: one line to say something (a new question in ask mode, a message in
// chat mode) and, while signing in, the prompts that walk through it. Enter sends, Shift+Enter makes
// a new line, Escape steps back. A message that could not be written stays with its error shown.
import { h, fill } from './core/dom.js';
import { listeners } from './core/util.js';

// The bar's elements, made when first needed (the module is also loaded where there is no page).
let parts = null;
function made() {
  if (parts) return parts;
  const label = h('label.ask-label', { for: 'ask-input' });
  const input = h('textarea.ask-input', { id: 'ask-input', rows: 1, spellcheck: 'true', autocomplete: 'off' });
  const hint = h('div.ask-hint', { role: 'status', 'aria-live': 'polite' });
  const send = h('button.ask-send', { type: 'submit', title: 'Send (Enter)' }, 'Send');
  const left = h('div.ask-left');
  const right = h('div.ask-right');
  const bar = h('form.ask-bar', { 'aria-label': 'Ask', 'data-mode': 'idle' },
    left, h('div.ask-main', label, input, hint), send, right);
  parts = { label, input, hint, send, left, right, bar };
  return parts;
}

const told = listeners();
export const ask = {
  mode: 'idle',
  // onSay(text) is set by the chats: it writes the text and throws when that failed.
  onSay: null,
  // onInput(text) keeps the text as the draft of the chat in focus.
  onInput: null,
  // onEscape() steps back out of a chat.
  onEscape: null,
  label: '',
};
export const onMode = (fn) => told.add(fn);

let asking = null;

function grow() {
  const { input } = made();
  input.style.height = 'auto';
  input.style.height = Math.min(input.scrollHeight, 160) + 'px';
}

export function setMode(mode, text) {
  const { bar, label, input } = made();
  ask.mode = mode;
  bar.dataset.mode = asking ? 'prompt' : mode;
  if (!asking) {
    label.textContent = mode === 'chat' ? ask.label : '';
    input.placeholder = mode === 'chat' ? 'Reply… (@claude or @codex starts an agent)' : 'Say something about what you see…';
    input.title = 'Enter sends, Shift+Enter starts a new line, Escape steps back; / comes here';
  }
  if (text !== undefined) { input.value = text; grow(); }
  told.tell(mode);
}

export const setLabel = (text) => { ask.label = text; if (!asking && ask.mode === 'chat') made().label.textContent = text; };
export const setHint = (text, cls = '') => { const { hint } = made(); hint.textContent = text || ''; hint.className = 'ask-hint' + (cls ? ' ' + cls : ''); };
export const setTools = (...kids) => fill(made().right, ...kids);
export const setLeft = (...kids) => fill(made().left, ...kids);
export const focusBar = () => made().input.focus();
export const barText = () => (parts ? parts.input.value : '');

// prompt asks one question in the bar; the answer typed, or null when the person stepped away.
// preview(text) gives a line shown under the bar while typing.
export function prompt(question, { preview = null, secret = false } = {}) {
  if (asking) asking.done(null);
  const { bar, label, input } = made();
  return new Promise((ok) => {
    const was = input.value;
    asking = {
      preview,
      done: (v) => {
        asking = null;
        input.value = was;
        setHint('');
        setMode(ask.mode);
        ok(v);
      },
    };
    bar.dataset.mode = 'prompt';
    label.textContent = question;
    input.placeholder = '';
    input.value = '';
    input.autocomplete = secret ? 'one-time-code' : 'off';
    setHint(preview ? preview('') : '');
    grow();
    input.focus();
  });
}

// openAsk starts a question with words already written.
export function openAsk(words) {
  setMode('ask', words);
  made().input.focus();
}

async function submit() {
  const { input, send } = made();
  const text = input.value.trim();
  if (asking) { asking.done(input.value.trim()); return; }
  if (!text || !ask.onSay) return;
  send.disabled = true;
  setHint('Sending…');
  try {
    await ask.onSay(text);
    input.value = '';
    grow();
    setHint('');
  } catch (err) {
    // The words stay where they were typed.
    setHint('Not sent: ' + (err && err.message ? err.message : err) + '. Your message is kept.', 'bad');
  } finally {
    send.disabled = false;
  }
}

export function installAsk() {
  const { bar, input } = made();
  bar.addEventListener('submit', (e) => { e.preventDefault(); submit(); });
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) { e.preventDefault(); submit(); }
    else if (e.key === 'Escape') {
      e.preventDefault();
      if (asking) return asking.done(null);
      if (ask.mode === 'chat' && ask.onEscape) return ask.onEscape();
      input.blur();
      if (ask.mode === 'ask' && !input.value) setMode('idle');
    }
  });
  input.addEventListener('input', () => {
    grow();
    if (asking) { if (asking.preview) setHint(asking.preview(input.value)); return; }
    if (ask.mode === 'idle' && input.value) setMode('ask');
    if (ask.onInput) ask.onInput(input.value);
  });
  setMode('idle');
  return bar;
}
