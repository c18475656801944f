// The ask box: words for an agent working in this folder. Until agents are reached from the client,
// it holds the words so they can be copied into an agent's prompt.
import { h } from './core/dom.js';

let open = null;

export function openAsk(words) {
  if (open) open.remove();
  const area = h('textarea.ask-words', { rows: 3, 'aria-label': 'Words for an agent' });
  area.value = words;
  const close = () => { open.remove(); open = null; };
  open = h('div.ask-box', { role: 'dialog', 'aria-label': 'Ask' },
    h('p.hint', 'Ask an agent working in this folder:'),
    area,
    h('div.row-buttons',
      h('button', { onclick: () => { navigator.clipboard?.writeText(area.value); close(); } }, 'Copy'),
      h('button.quiet', { onclick: close }, 'Close')));
  open.addEventListener('keydown', (e) => { if (e.key === 'Escape') close(); });
  document.body.append(open);
  area.focus();
}
