// The look of the open place: read from its front page (font, background, text and accent colours)
// and worn on the client's root element, remembered per place so it shows at once next time.
import { state, onLocation } from './state.js';
import { cloudList, cloudFile } from './net.js';
import { encPath, readJSON, store, stored } from './util.js';
import { onTreeChange } from './watch.js';

// parseColor reads a computed "rgb(...)"/"rgba(...)" value into numbers; null for anything else.
export function parseColor(c) {
  const m = /^rgba?\(([^)]*)\)/.exec(c || '');
  if (!m) return null;
  const parts = m[1].split(/[,\s/]+/).filter(Boolean);
  const [r, g, b] = parts.slice(0, 3).map(Number);
  return { r, g, b, alpha: parts[3] };
}

// solid: "rgb(", or "rgba(" whose alpha starts with "1" or with "0.5" to "0.9".
export function solid(c) {
  if (!c) return false;
  if (c.startsWith('rgb(')) return true;
  if (!c.startsWith('rgba(')) return false;
  const a = (parseColor(c) || {}).alpha || '';
  return a.startsWith('1') || /^0\.[5-9]/.test(a);
}

export function vivid(c) {
  const p = parseColor(c);
  if (!p) return false;
  const hi = Math.max(p.r, p.g, p.b);
  const lo = Math.min(p.r, p.g, p.b);
  return hi !== 0 && (hi - lo) / hi > 0.25;
}

export function lightness(c) {
  const p = parseColor(c);
  return p ? (0.2126 * p.r + 0.7152 * p.g + 0.0722 * p.b) / 255 : 1;
}

// lookOf reads a look out of a rendered document.
export function lookOf(doc) {
  const view = doc.defaultView;
  const body = view.getComputedStyle(doc.body);
  const rootStyle = view.getComputedStyle(doc.documentElement);
  let bg = null;
  if (solid(body.backgroundColor)) bg = body.backgroundColor;
  else if (solid(rootStyle.backgroundColor)) bg = rootStyle.backgroundColor;
  const counts = new Map();
  for (const el of doc.querySelectorAll('*')) {
    const s = view.getComputedStyle(el);
    for (const c of [s.color, s.backgroundColor, s.borderTopColor]) {
      if (solid(c) && vivid(c)) counts.set(c, (counts.get(c) || 0) + 1);
    }
  }
  let accent = null;
  let most = 0;
  for (const [c, n] of counts) if (n > most) { accent = c; most = n; }
  return { font: body.fontFamily, bg, fg: body.color, accent: accent || body.color };
}

const mix = (x, n, y) => `color-mix(in srgb, ${x} ${n}%, ${y})`;

// wear puts a look (or none) on the root element.
export function wear(look, el = document.documentElement) {
  el.removeAttribute('style');
  el.dataset.theme = look && look.bg && lightness(look.bg) < 0.5 ? 'dark' : 'light';
  if (!look) return;
  const set = (k, v) => { if (v) el.style.setProperty(k, v); };
  set('--font-primary', look.font);
  set('--color-primary-foreground', look.fg);
  set('--color-accent-primary', look.accent);
  if (look.bg) {
    set('--color-primary-background', look.bg);
    set('--color-secondary-background', mix(look.fg, 7, look.bg));
    set('--color-tertiary-background', mix(look.fg, 14, look.bg));
    set('--color-secondary-foreground', mix(look.bg, 12, look.fg));
    set('--color-tertiary-foreground', mix(look.bg, 24, look.fg));
    set('--color-accent-secondary', mix(look.fg, 35, look.accent));
  }
}

// frontPage finds a place's front page text and the folder it sits in.
async function frontPage(base, folder = '', depth = 0) {
  let rows;
  try { rows = await cloudList(base, folder); } catch { return null; }
  const page = rows.find((r) => !r.dir && r.name === 'index.html') || rows.find((r) => !r.dir && r.name.endsWith('.html'));
  if (page) {
    try {
      return { text: await cloudFile(base, (folder ? folder + '/' : '') + page.name, true), base, folder };
    } catch { return null; }
  }
  const owned = rows.find((r) => r.owner);
  if (!owned || depth > 0) return null;
  return owned.url ? frontPage(owned.url, '', depth + 1) : frontPage(base, owned.name, depth + 1);
}

// render draws page text in a hidden frame without scripts and reads its look.
export function render(text, href) {
  return new Promise((ok) => {
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    Object.assign(frame.style, { position: 'absolute', left: '-9999px', top: '0', width: '1200px', height: '800px', border: '0' });
    const base = document.createElement('base');
    base.href = href;
    frame.srcdoc = base.outerHTML + text;
    let done = false;
    const finish = (look) => { if (done) return; done = true; frame.remove(); ok(look); };
    frame.onload = () => {
      try { finish(lookOf(frame.contentDocument)); } catch { finish(null); }
    };
    setTimeout(() => finish(null), 5000);
    document.body.append(frame);
  });
}

const worn = () => {
  const list = readJSON(stored('worn.json'), []);
  return Array.isArray(list) ? list.filter((p) => Array.isArray(p) && p.length === 2) : [];
};
function remember(key, look) {
  const list = worn().filter(([k]) => k !== key);
  list.push([key, look]);
  store('worn.json', JSON.stringify(list.slice(-64)));
}

export async function applyTheme() {
  const root = state.root;
  const key = root ? root.key : null;
  if (!root || !root.url) return;
  const page = await frontPage(root.url);
  const look = page ? await render(page.text, page.base + '/' + (page.folder ? encPath(page.folder) + '/' : '')) : null;
  if ((state.root ? state.root.key : null) !== key) return;
  remember(key, look);
  wear(look);
}

let lastRoot;
let off = null;
onLocation(() => {
  const key = state.root ? state.root.key : null;
  if (key === lastRoot) return;
  lastRoot = key;
  const was = worn().find(([k]) => k === key);
  wear(was ? was[1] : null);
  applyTheme();
  if (off) off();
  off = state.root ? onTreeChange((paths) => {
    if (!paths || !paths.length || paths.some((p) => p.endsWith('.css') || p.endsWith('.html'))) applyTheme();
  }) : null;
});
