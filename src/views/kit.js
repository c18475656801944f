// Rules every view shares: frames for pages (quiet until handed the stage), sources inside a file,
// and canvas sizes.
import { h } from '../core/dom.js';
import { encPath, parentOf } from '../core/util.js';

const ALLOW = 'microphone; camera; display-capture; geolocation; midi; fullscreen; autoplay';
const told = new WeakMap();

// frame makes a page frame; foreign pages run with scripts only.
export function frame(foreign) {
  const f = h('iframe.page-frame', { allow: ALLOW, loading: 'lazy' });
  if (foreign) f.setAttribute('sandbox', 'allow-scripts');
  return f;
}

function tell(f, msg) {
  told.set(f, { ...(told.get(f) || {}), ...msg });
  try { f.contentWindow.postMessage(msg, '*'); } catch {}
}
const framesIn = (box) => (box.tagName === 'IFRAME' ? [box] : [...box.querySelectorAll('iframe')]);

// loud tells every frame in box whether it may sound; hand also lets it use cameras and the like.
export const loud = (box, on) => framesIn(box).forEach((f) => tell(f, { loud: on }));
export const hand = (box, on) => framesIn(box).forEach((f) => tell(f, { loud: on, handed: on }));

// Frame messages: a natural shape, and the question of what a late frame was told.
if (typeof window !== 'undefined') window.addEventListener('message', (e) => {
  const m = e.data;
  if (!m || typeof m !== 'object') return;
  const f = [...document.querySelectorAll('iframe')].find((x) => x.contentWindow === e.source);
  if (!f) return;
  if (m.told === '?') {
    try { f.contentWindow.postMessage(told.get(f) || { loud: false, handed: false }, '*'); } catch {}
  }
  if (Array.isArray(m.shape) && m.shape[0] > 0 && m.shape[1] > 0) {
    f.style.aspectRatio = m.shape[0] + ' / ' + m.shape[1];
    f.classList.add('shaped');
  }
});

// source resolves a source written inside the file at path of the place at base.
export function source(src, base, path) {
  if (/^(https?:|data:|blob:|#)/i.test(src)) return src;
  if (src.startsWith('/')) return base + '/' + encPath(src.slice(1));
  const dir = parentOf(path);
  const parts = (dir ? dir.split('/') : []);
  for (const seg of src.split('/')) {
    if (seg === '..') parts.pop();
    else if (seg !== '.' && seg !== '') parts.push(seg);
  }
  return base + '/' + encPath(parts.join('/'));
}

// placePath: the place-relative path of a link inside the place at base, or null.
export function placePath(href, base) {
  let u;
  try { u = new URL(href, location.href); } catch { return null; }
  const b = new URL(base + '/', location.href);
  if (u.origin !== b.origin || !u.pathname.startsWith(b.pathname)) return null;
  return decodeURIComponent(u.pathname.slice(b.pathname.length)).replace(/\/$/, '').replace(/(^|\/)index\.html$/, '');
}

// canvasSize: a side in device pixels, capped at 4096.
export const canvasSize = (css) => Math.min(4096, Math.round(css * (window.devicePixelRatio || 1)));
