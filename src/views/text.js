// The text view: Markdown and plain text, drawn as blocks that carry their node addresses, and edited
// as source (views/edit.js).
import { h } from '../core/dom.js';
import { renderMarkdown } from '../core/md.js';
import { originOf } from '../server.js';
import { source } from './kit.js';
import { sourceEditor } from './edit.js';

function drawn(entry, text) {
  if (entry.name.toLowerCase().endsWith('.md')) {
    const art = renderMarkdown(text);
    const base = originOf(entry);
    for (const img of art.querySelectorAll('img')) img.src = source(img.getAttribute('src'), base, entry.file);
    return art;
  }
  return h('pre.plain', { text });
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
