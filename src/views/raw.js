// The fallback view: files no other view draws. Text shows as source; anything else invites someone
// to write a view for its extension.
import { h } from '../core/dom.js';
import { openAsk } from '../ask.js';

export function noViewLabel(name) {
  const i = name.lastIndexOf('.');
  return '"' + (i < 0 ? name : name.slice(i)) + '"';
}

export default {
  name: 'raw',
  glyph: 'div',
  ext: [],
  source: true,
  render(entry) {
    if (typeof entry.content === 'string') {
      return h('div.raw', { 'data-vasp-at': entry.path }, h('pre.source', { text: entry.content }));
    }
    const label = noViewLabel(entry.name);
    return h('div.raw.invite', { 'data-vasp-at': entry.path },
      h('h2.ask', { tabindex: 0, role: 'button', onclick: () => openAsk('Create a view for ' + label + ' files.') },
        'no view for ', label, ', create one?'));
  },
};
