// The docx view: a Word document as the outline the server reads from it: headings as headings, list
// items as items, every other paragraph as a paragraph, each marked with its node address.
import { h, fill, note } from '../core/dom.js';
import { nodeList, tagOf } from './nodes.js';

const TAGS = new Set(['h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'li', 'p']);

// docxBlocks draws outline rows; consecutive items gather in one list.
export function docxBlocks(rows) {
  const out = [];
  let list = null;
  for (const r of rows) {
    const tag = TAGS.has(tagOf(r.name)) ? tagOf(r.name) : 'p';
    const el = h(tag, { 'data-vasp-node': r.name, text: r.text || '' });
    if (tag === 'li') {
      if (!list) out.push(list = h('ul'));
      list.append(el);
    } else {
      list = null;
      out.push(el);
    }
  }
  return out;
}

async function draw(el, entry) {
  const rows = await nodeList(entry);
  fill(el, rows.length ? h('article.md', docxBlocks(rows)) : note('No text could be read from this document.'));
}

export default {
  name: 'docx',
  glyph: 'paragraph',
  ext: ['docx'],
  read: 'lazy',
  async render(entry) {
    const el = h('div.docx-view.text-view', { 'data-vasp-at': entry.path });
    await draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(() => draw(el, entry));
  },
};
