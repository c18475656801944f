// Spots: what the person points at (the last selection made on the stage, kept while they type in
// the ask bar) and walking to a spot someone else pointed at.
import { state, enter, onLocation } from '../core/state.js';
import { addressOf } from '../presence.js';
import { find } from '../cursors.js';
import { fileOf } from './words.js';

let pointed = null;
// selected: the selection made on the stage as a spot {at, quote}, or null.
export const selected = () => pointed;
export const unpoint = () => { pointed = null; };

export function installSpots(bar) {
  document.addEventListener('selectionchange', () => {
    const s = document.getSelection();
    if (!s || s.isCollapsed || !s.rangeCount) {
      // Clicking into the ask bar collapses the page's selection; what was pointed at stays.
      if (!bar.contains(document.activeElement)) pointed = null;
      return;
    }
    const r = s.getRangeAt(0);
    const start = r.startContainer.nodeType === 1 ? r.startContainer : r.startContainer.parentElement;
    if (!start || bar.contains(start) || start.closest('.chat-panel')) return;
    const at = addressOf(start);
    pointed = at ? { at, quote: s.toString().slice(0, 300) } : null;
  });
  onLocation((moved) => { if (moved) pointed = null; });
}

const marked = new Set();
function mark(el) {
  for (const x of marked) x.removeAttribute('data-vasp-pointed');
  marked.clear();
  if (!el) return;
  el.setAttribute('data-vasp-pointed', '');
  marked.add(el);
}

// goTo shows the file a spot is in and brings the pointed part into view, marked.
export async function goTo(at) {
  const file = fileOf(at);
  if (file !== state.path) enter(file);
  const until = Date.now() + 8000;
  for (;;) {
    const hit = at === file ? null : find(at);
    if (hit && hit.exact) {
      hit.el.scrollIntoView({ block: 'center', behavior: 'smooth' });
      mark(hit.el);
      return true;
    }
    if (at === file || Date.now() > until || fileOf(at) !== state.path) { mark(null); return false; }
    await new Promise((ok) => setTimeout(ok, 100));
  }
}
