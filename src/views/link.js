// The link view: a .link file of "key: value" lines (the first of each key wins) drawn as a card: the
// picture of its image line, else the page of its link line in a frame that may only run scripts.
import { h, fill } from '../core/dom.js';
import { originOf } from '../server.js';
import { source } from './kit.js';
import { sourceEditor } from './edit.js';
import './look.js';

// linkLines reads the "key: value" lines of a link file.
export function linkLines(text) {
  const out = {};
  for (const line of text.split('\n')) {
    const m = /^\s*([^:\s]+)\s*:\s*(.*?)\s*$/.exec(line);
    if (m && !(m[1].toLowerCase() in out)) out[m[1].toLowerCase()] = m[2];
  }
  return out;
}

const web = (u) => /^https?:\/\//i.test(u || '');

function drawn(entry, text) {
  const k = linkLines(text);
  const card = h('div.link-card');
  const title = k.title || k.link || entry.name;
  if (k.image) {
    const src = web(k.image) || k.image.startsWith('data:image/') ? k.image : source(k.image, originOf(entry), entry.file);
    card.append(h('img.link-image', { src, alt: title }));
  } else if (web(k.link)) {
    card.append(h('iframe.link-frame', { src: k.link, sandbox: 'allow-scripts', loading: 'lazy', title, referrerpolicy: 'no-referrer' }));
  }
  fill(card, ...card.childNodes, h('div.link-text',
    h('strong', { text: title }),
    web(k.link) ? h('a.link-to', { href: k.link, target: '_blank', rel: 'noopener noreferrer', text: k.link }) : null,
    k.description ? h('p', { text: k.description }) : null));
  return card;
}

export default {
  name: 'link',
  glyph: 'globe',
  ext: ['link'],
  read: 'text',
  unit: 'lines',
  ...sourceEditor(drawn, 'link-view'),
};
