// Key bindings: the workspace is used from the keyboard. Keys typed into a field stay with the field.
import { listeners } from './util.js';

const bound = new Map();

// bind(combo, fn, help): combo like "j", "Backspace", "mod+s" (mod is Ctrl, or Cmd on a Mac).
export function bind(combo, fn, help = '') {
  const b = { fn, help };
  bound.set(combo, b);
  return () => { if (bound.get(combo) === b) bound.delete(combo); };
}

export const helps = () => [...bound].filter(([, b]) => b.help).map(([k, b]) => [k, b.help]);

export function comboOf(e) {
  const mod = e.ctrlKey || e.metaKey;
  const parts = [];
  if (mod) parts.push('mod');
  if (e.altKey) parts.push('alt');
  if (e.shiftKey && e.key.length > 1) parts.push('shift');
  parts.push(e.key.length === 1 ? e.key.toLowerCase() : e.key);
  return parts.join('+');
}

const typing = (el) => el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName));

export function installKeys() {
  window.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.isComposing) return;
    const combo = comboOf(e);
    const b = bound.get(combo);
    if (!b) return;
    // Plain keys belong to a field being typed in; combinations with mod work everywhere.
    if (typing(document.activeElement) && !combo.startsWith('mod+') && combo !== 'Escape') return;
    if (b.fn(e) !== false) e.preventDefault();
  });
}
