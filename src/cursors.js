// Pointing: this tab reports what the pointer is over (as a screen address and fractions of that
// element's box); every active peer's face is drawn where it points, and what it selected outlined.
import { presence, onPresence, report, addressOf, colourOf, faceFor, follow } from './presence.js';
import { state } from './core/state.js';
import { h } from './core/dom.js';

const layer = h('div.cursor-layer', { 'aria-hidden': 'true' });

function hovered(e) {
  if (!presence.roster.length) return;
  const el = e.target && e.target.nodeType === 1 ? e.target : null;
  const at = el && addressOf(el);
  let fx = 0;
  let fy = 0;
  let holder = null;
  if (at) {
    holder = el.closest('[data-vasp-node]') || el.closest('[data-vasp-at]');
    const r = holder.getBoundingClientRect();
    fx = r.width ? (e.clientX - r.left) / r.width : 0;
    fy = r.height ? (e.clientY - r.top) / r.height : 0;
  }
  if (at === presence.hover && Math.abs(fx - presence.fx) < 0.02 && Math.abs(fy - presence.fy) < 0.02) return;
  presence.hover = at;
  presence.fx = fx;
  presence.fy = fy;
  report(true);
}

const visible = (el) => {
  const r = el.getBoundingClientRect();
  if (!r.width && !r.height) return false;
  const cx = r.left + r.width / 2;
  const cy = r.top + r.height / 2;
  if (cx < 0 || cy < 0 || cx > innerWidth || cy > innerHeight) return true;
  const top = document.elementsFromPoint(cx, cy).find((x) => !layer.contains(x));
  return !top || top === el || el.contains(top) || top.contains(el);
};

// find: the element an address points at, and whether it used every segment.
export function find(address) {
  if (!address) return null;
  const segs = address.split('/');
  for (let end = segs.length; end >= 1; end--) {
    for (let cut = end; cut >= 1; cut--) {
      const file = segs.slice(0, cut).join('/');
      const node = segs.slice(cut, end).join('/');
      const sel = node ? `[data-vasp-node="${CSS.escape(node)}"]` : `[data-vasp-at="${CSS.escape(file)}"]`;
      const hits = [...document.querySelectorAll(sel)].filter((el) => visible(el) && (!node || addressOf(el) === file + '/' + node));
      if (hits.length) return { el: hits[hits.length - 1], exact: end === segs.length };
    }
  }
  return null;
}

function mark(kind, els) {
  const attr = 'data-vasp-' + kind;
  for (const el of document.querySelectorAll('[' + attr + ']')) if (!els.includes(el)) el.removeAttribute(attr);
  for (const el of els) el.setAttribute(attr, '');
}

const faces = new Map();
let frames = 0;
let placed = [];

function match() {
  placed = [];
  const peers = [];
  for (const tab of presence.roster) {
    if (!tab.active) continue;
    const sels = (tab.sel || []).map((p) => find(p.at)).filter(Boolean).map((x) => x.el);
    const hover = find(tab.hover);
    let at = null;
    let exact = false;
    if (hover) { at = hover.el; exact = hover.exact; }
    else if (sels.length) at = sels[0];
    else if (tab.at != null && tab.at !== state.path) at = find(tab.at)?.el || null;
    for (const el of sels) { el.style.setProperty('--mark-color', colourOf(tab.id)); peers.push(el); }
    if (at) placed.push({ tab, el: at, exact });
  }
  mark('peer', peers);
}

function paint() {
  if (++frames % 30 === 0 || placed.some((p) => !p.el.isConnected)) match();
  const seen = new Set();
  const onEl = new Map();
  for (const p of placed) {
    const r = p.el.getBoundingClientRect();
    const n = onEl.get(p.el) || 0;
    onEl.set(p.el, n + 1);
    let x = r.left + 6 + n * 10;
    let y = r.top + 6;
    if (p.exact && p.tab.fx) x = r.left + p.tab.fx * r.width;
    if (p.exact && p.tab.fy) y = r.top + p.tab.fy * r.height;
    let face = faces.get(p.tab.id);
    if (!face) {
      face = faceFor(p.tab, 'peer');
      face.addEventListener('click', () => follow(p.tab.id));
      faces.set(p.tab.id, face);
      layer.append(face);
    }
    const dx = x - (face.lastX ?? x);
    face.lastX = x;
    face.style.transform = `translate(${x}px, ${y}px) rotate(${Math.max(-20, Math.min(20, dx / 40 * 10))}deg)`;
    seen.add(p.tab.id);
    if (presence.followed === p.tab.id && (r.bottom < 0 || r.top > innerHeight)) p.el.scrollIntoView({ block: 'center', behavior: 'smooth' });
  }
  for (const [id, face] of faces) if (!seen.has(id)) { face.remove(); faces.delete(id); }
  if (presence.roster.some((t) => t.active)) requestAnimationFrame(paint);
  else running = false;
}
let running = false;
function run() {
  match();
  if (!running) { running = true; requestAnimationFrame(paint); }
}

export function installPointing() {
  document.body.append(layer);
  const style = h('style', { id: 'vasp-selection-outline' },
    '[data-vasp-selected]{outline:1px solid var(--color-accent-primary,#5b7cfa);outline-offset:-1px;border-radius:var(--base-size,4px)}' +
    '[data-vasp-hover]:not([data-vasp-selected]){outline:2px solid var(--color-accent-primary,#5b7cfa);outline-offset:-2px;border-radius:var(--base-size,4px)}' +
    '[data-vasp-peer]{outline:1px solid var(--mark-color);border-radius:var(--base-size,4px)}');
  document.head.append(style);
  document.addEventListener('pointermove', hovered, { passive: true });
  document.addEventListener('pointerleave', () => { if (presence.hover) { presence.hover = null; report(true); } });
  onPresence(run);
}
