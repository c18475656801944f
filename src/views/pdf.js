// The pdf view: the browser's own PDF viewer in a frame. A file that does not begin as a PDF says so
// instead of being handed to the viewer.
import { h, note } from '../core/dom.js';
import { fileUrl, headOf, startsWith } from './file.js';

export default {
  name: 'pdf',
  glyph: 'page',
  ext: ['pdf'],
  read: 'lazy',
  async render(entry) {
    const head = await headOf(entry, 1024);
    if (!head || !head.length) return h('div.pdf-view', { 'data-vasp-at': entry.path }, note('An empty PDF.'));
    // The header may follow a little junk, as readers allow.
    if (!new TextDecoder('latin1').decode(head).includes('%PDF-')) {
      return h('div.pdf-view', { 'data-vasp-at': entry.path }, note('This file is not a readable PDF.', 'bad'));
    }
    return h('div.pdf-view', { 'data-vasp-at': entry.path },
      h('iframe.pdf-frame', { src: fileUrl(entry), title: entry.name }));
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(() => { const f = el.querySelector('iframe'); if (f) f.src = fileUrl(entry, true); });
  },
};
