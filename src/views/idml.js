// The idml view: the pages of an IDML package, their text frames filled with their stories. Its drawing
// (views/pages.js) loads on first use.
import { h } from '../core/dom.js';

async function draw(el, entry) {
  const { drawPages } = await import('./pages.js');
  const c = entry.content;
  const bytes = c instanceof Blob ? new Uint8Array(await c.arrayBuffer()) : new Uint8Array(c || []);
  await drawPages(el, bytes);
}

export default {
  name: 'idml',
  glyph: 'page',
  ext: ['idml'],
  read: 'binary',
  async render(entry) {
    const el = h('div.idml-view', { 'data-vasp-at': entry.path });
    await draw(el, entry);
    return el;
  },
};
