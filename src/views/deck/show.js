// Drawing a deck: its face (the first slide, drawn by the page view), presenting the slides full
// screen with the keyboard, and printing them one slide a page.
import { h, fill, kindPic } from '../../core/dom.js';
import { bind } from '../../core/keys.js';
import { cloudList, onListing } from '../../core/net.js';
import { encPath, join, parentOf } from '../../core/util.js';
import { originOf, foreign } from '../../server.js';
import { frame } from '../kit.js';
import { printSheets, unprint } from '../print.js';
import page from '../page.js';
import { slidesOf } from './slides.js';

const NEXT = ['ArrowRight', 'ArrowDown', 'PageDown', ' ', 'Enter', 'n'];
const BACK = ['ArrowLeft', 'ArrowUp', 'PageUp', 'Backspace', 'p'];

// present shows the slides over the whole screen; keys walk them and Escape ends.
function present(entry, urls, from = 0) {
  let i = from;
  const f = frame(foreign(entry));
  f.className = 'deck-frame';
  const count = h('span.deck-count');
  const box = h('div.deck-show', { tabindex: -1, role: 'dialog', 'aria-label': 'Slides' }, f, count);
  const show = () => {
    f.src = urls[i];
    f.dataset.at = String(i + 1);
    count.textContent = i + 1 + ' / ' + urls.length;
    box.dataset.at = String(i + 1);
  };
  const end = () => {
    document.removeEventListener('fullscreenchange', left);
    if (document.fullscreenElement === box) document.exitFullscreen().catch(() => {});
    box.remove();
  };
  const left = () => { if (!document.fullscreenElement) end(); };
  const key = (e) => {
    let to = i;
    if (NEXT.includes(e.key)) to = i + 1;
    else if (BACK.includes(e.key)) to = i - 1;
    else if (e.key === 'Home') to = 0;
    else if (e.key === 'End') to = urls.length - 1;
    else if (e.key === 'Escape') { e.preventDefault(); end(); return; }
    else return;
    e.preventDefault();
    e.stopPropagation();
    to = Math.max(0, Math.min(urls.length - 1, to));
    if (to !== i) { i = to; show(); }
  };
  box.addEventListener('keydown', key);
  // A slide's own page takes the keys while it has focus; they still walk the deck.
  f.addEventListener('load', () => {
    try { f.contentWindow.addEventListener('keydown', key); } catch {}
    box.focus();
  });
  box.addEventListener('click', () => box.focus());
  show();
  document.body.append(box);
  box.focus();
  if (box.requestFullscreen) box.requestFullscreen().then(() => document.addEventListener('fullscreenchange', left)).catch(() => {});
  return box;
}

export async function drawDeck(entry, ctx) {
  const base = originOf(entry);
  const dir = parentOf(entry.file);
  const face = h('div.deck-face');
  const count = h('span.deck-info');
  const play = h('button.deck-present', { title: 'Present (F5)' }, 'Present');
  const print = h('button.deck-print.quiet', { title: 'Print (Ctrl+P)' }, 'Print');
  const el = h('div.deck-view', { 'data-vasp-at': entry.path }, face, h('div.deck-bar', count, play, print));
  let slides = [];
  let shownKey = null;
  let faceCtx = null;
  const urls = () => slides.map((r) => base + '/' + encPath(join(dir, r.name)));

  const draw = async () => {
    const rows = await cloudList(base, dir).catch(() => []);
    slides = slidesOf(rows);
    count.textContent = slides.length + (slides.length === 1 ? ' slide' : ' slides');
    play.disabled = print.disabled = !slides.length;
    const first = slides[0];
    const key = first ? first.name + '\0' + (first.id || '') : '';
    if (key === shownKey) return;
    shownKey = key;
    if (faceCtx) faceCtx.cleanup();
    faceCtx = null;
    if (!first) {
      fill(face, h('div.deck-empty', kindPic('deck'), h('p', 'No slides yet: make one with + → slide.')));
      return;
    }
    const path = join(dir, first.name);
    const slideEntry = { name: first.name, path, file: path, id: first.id, size: first.size, origin: entry.origin, view: page, folder: false, index: false };
    const cleanups = [];
    faceCtx = { thumb: false, onCleanup: (fn) => cleanups.push(fn), cleanup: () => cleanups.splice(0).forEach((fn) => { try { fn(); } catch {} }) };
    if (ctx.assets) faceCtx.assets = ctx.assets;
    const drawn = page.render(slideEntry, faceCtx);
    fill(face, drawn);
    page.upgrade(drawn, slideEntry, faceCtx);
  };
  await draw();
  const go = () => { if (slides.length) present(entry, urls()); };
  const printAll = () => { if (slides.length) printSheets(urls().map((u) => ({ url: u })), { width: '1920px', height: '1080px', name: 'deck' }); };
  play.addEventListener('click', go);
  print.addEventListener('click', printAll);
  ctx.onCleanup(onListing(base, dir, draw));
  ctx.onCleanup(bind('F5', go, 'Present the slides'));
  ctx.onCleanup(bind('mod+p', printAll, 'Print the slides'));
  ctx.onCleanup(() => { if (faceCtx) faceCtx.cleanup(); document.querySelector('.deck-show')?.remove(); unprint(); });
  el.deck = { present: go, print: printAll, get slides() { return slides.map((s) => s.name); } };
  return el;
}
