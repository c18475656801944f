// Drawing an entry by its view, full size or as a thumbnail: a blank file shows its kind picture, any
// other is drawn and scaled into the box (on a 1280 by 720 page when its content has no shape of its own).
import { h, kindPic } from '../core/dom.js';
import { drawer } from './registry.js';
import './look.js';

const PAGE = [1280, 720];
// Views whose drawing takes the shape of what it shows.
const SHAPED = new Set(['image', 'video']);

const isBlank = (entry) => !entry.folder && !entry.size && (entry.content == null || entry.content === '' || entry.content.size === 0);

// renderEntry draws entry with ctx; with ctx.thumb it gives a small picture of it.
export async function renderEntry(entry, ctx) {
  const view = drawer(entry.view);
  if (ctx.thumb) {
    if (isBlank(entry)) return h('div.thumb.blank', { 'data-vasp-at': entry.path }, kindPic(view.name));
    const el = await view.render(entry, ctx);
    if (SHAPED.has(view.name)) return h('div.thumb.shaped', { 'data-vasp-at': entry.path }, el);
    const inner = h('div.thumb-page', { style: { width: PAGE[0] + 'px', height: PAGE[1] + 'px' } }, el);
    const box = h('div.thumb', { 'data-vasp-at': entry.path, style: { aspectRatio: PAGE[0] + ' / ' + PAGE[1] } }, inner);
    const fit = () => { inner.style.transform = `scale(${box.clientWidth / PAGE[0]})`; };
    const seen = new ResizeObserver(fit);
    seen.observe(box);
    if (ctx.onCleanup) ctx.onCleanup(() => seen.disconnect());
    return box;
  }
  let el = await view.render(entry, ctx);
  if (view.upgrade) {
    const better = await view.upgrade(el, entry, ctx);
    if (better) {
      if (el.parentNode) el.replaceWith(better);
      el = better;
    }
  }
  return el;
}
