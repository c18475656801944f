// The text view: Markdown and plain text, drawn as blocks that carry their node addresses, and edited
// as source (views/edit.js).
import { h } from '../core/dom.js';
import { mdBlocks, drawBlock } from '../core/md.js';
import { originOf } from '../server.js';
import { source } from './kit.js';
import { sourceEditor } from './edit.js';

// Blocks are drawn a few hundred at a time, more as the reader nears the end, so a long file shows its
// first screen at once.
const STEP = 300;

function drawn(entry, text) {
  if (!entry.name.toLowerCase().endsWith('.md')) return h('pre.plain', { text });
  const blocks = mdBlocks(text);
  const base = originOf(entry);
  const art = h('article.md');
  const tail = h('div.md-tail');
  let next = 0;
  const more = () => {
    const end = Math.min(blocks.length, next + STEP);
    const frag = document.createDocumentFragment();
    for (; next < end; next++) {
      const el = drawBlock(blocks[next], next);
      for (const img of el.querySelectorAll('img')) img.src = source(img.getAttribute('src'), base, entry.file);
      frag.append(el);
    }
    art.append(frag);
    if (next >= blocks.length) tail.remove();
  };
  more();
  // Observing afresh after each batch asks again whether the end is still near.
  if (next < blocks.length) new IntersectionObserver((seen, o) => {
    if (!seen.some((s) => s.isIntersecting)) return;
    more();
    o.unobserve(tail);
    if (next < blocks.length) o.observe(tail);
  }, { rootMargin: '2000px' }).observe(tail);
  return h('div.md-box', art, tail);
}

export default {
  name: 'text',
  glyph: 'paragraph',
  ext: ['md', 'txt'],
  read: 'text',
  unit: 'blocks',
  blank: '',
  ...sourceEditor(drawn),
};
