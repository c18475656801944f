// The views of a place's .vasp/members and .vasp/domains: one record a line, fields separated by spaces,
// drawn as a table with the fields' names as its head.
import { h } from '../core/dom.js';
import { sheetTable } from './sheet.js';

// linesView makes the record of a view of such a file.
export function linesView(name, glyph, head) {
  const draw = (text) => sheetTable({ name, rows: [head, ...text.split('\n').filter((l) => l.trim()).map((l) => l.trim().split(/\s+/))] });
  return {
    name,
    glyph,
    ext: [],
    read: 'text',
    render(entry) {
      return h('div.lines-view.' + name + '-view', { 'data-vasp-at': entry.path }, h('h2', { text: name }), draw(entry.content ?? ''));
    },
    upgrade(el, entry, ctx) {
      if (ctx.update) ctx.update((text) => { if (text != null) el.lastChild.replaceWith(draw(text)); });
    },
  };
}
