// The json view: a tree of keys and values that folds open, each part marked with the node address
// the server's outline gives it (object[0]/string[2]), so people can point into the file.
import { h } from '../core/dom.js';
import './look.js';

const kindOf = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v === 'object' ? 'object'
  : typeof v === 'boolean' ? 'bool' : typeof v);

// Members beyond this many in one object or array are summed up, not drawn.
const SHOWN = 2000;

function leaf(v, kind) {
  return h('span.json-' + kind, { text: kind === 'string' ? JSON.stringify(v) : String(v) });
}

function node(key, v, addr, depth) {
  const kind = kindOf(v);
  const label = key == null ? null : h('span.json-key', { text: key });
  if (kind !== 'object' && kind !== 'array') {
    return h('div.json-row', { 'data-vasp-node': addr }, label, label ? ': ' : null, leaf(v, kind));
  }
  const entries = kind === 'array' ? v.map((x, i) => [String(i), x]) : Object.entries(v);
  const kids = entries.slice(0, SHOWN).map(([k, x], i) => node(kind === 'array' ? null : k, x, addr + '/' + kindOf(x) + '[' + i + ']', depth + 1));
  if (entries.length > SHOWN) kids.push(h('div.json-more', { text: '… ' + (entries.length - SHOWN) + ' more' }));
  const open = kind === 'array' ? '[' : '{';
  const sum = h('summary', label, label ? ': ' : null, h('span.json-brace', { text: open }),
    h('span.json-count', { text: ' ' + entries.length + (kind === 'array' ? ' items' : ' keys') + ' ' }));
  return h('details.json-node', { open: depth < 2 ? true : null, 'data-vasp-node': addr }, sum,
    h('div.json-kids', kids), h('span.json-brace', { text: kind === 'array' ? ']' : '}' }));
}

// jsonTree draws parsed JSON; a text that does not parse says why and shows the text itself.
export function jsonTree(text) {
  let v;
  try {
    v = JSON.parse(text);
  } catch (err) {
    return h('div.json-bad', h('p.note.bad', { role: 'status', text: 'This JSON does not parse: ' + err.message }),
      h('pre.source', { text }));
  }
  return node(null, v, kindOf(v) + '[0]', 0);
}

export default {
  name: 'json',
  glyph: 'data',
  ext: ['json'],
  read: 'text',
  unit: 'keys',
  blank: '{}',
  render(entry) {
    return h('div.json-view', { 'data-vasp-at': entry.path }, jsonTree(entry.content ?? ''));
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update((text) => { if (text != null) el.replaceChildren(jsonTree(text)); });
  },
};
