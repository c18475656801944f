// The font view: a type specimen of an OpenType, TrueType or WOFF file, loaded into the page as a face
// of its own; a file the browser refuses says so.
import { h, fill, note } from '../core/dom.js';
import './look.js';

const PANGRAM = 'Sphinx of black quartz, judge my vow.';
const CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&?!@#%(),.;:';
let faces = 0;

async function draw(el, entry) {
  const family = 'vasp-specimen-' + ++faces;
  let face;
  try {
    const bytes = entry.content instanceof Blob ? await entry.content.arrayBuffer() : entry.content;
    face = await new FontFace(family, bytes).load();
  } catch {
    return fill(el, note('This font could not be read.', 'bad'));
  }
  document.fonts.add(face);
  const style = { fontFamily: `"${family}"` };
  const sample = h('p.specimen-edit', { contenteditable: 'plaintext-only', spellcheck: 'false', style, text: PANGRAM });
  fill(el,
    h('h1.specimen-name', { style, text: entry.name.replace(/\.[^.]+$/, '') }),
    sample,
    [72, 48, 32, 20, 14].map((px) => h('p.specimen-line', { style: { ...style, fontSize: px + 'px' }, dataset: { size: px } }, PANGRAM)),
    h('div.specimen-glyphs', { style }, [...CHARS].map((c) => h('span.specimen-glyph', { text: c }))));
  el.face = face;
}

export default {
  name: 'font',
  glyph: 'font',
  ext: ['otf', 'ttf', 'woff', 'woff2'],
  read: 'binary',
  async render(entry) {
    const el = h('div.font-view', { 'data-vasp-at': entry.path });
    await draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    ctx.onCleanup(() => { if (el.face) document.fonts.delete(el.face); });
  },
};
