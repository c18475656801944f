// The drawing view: an SVG file shown as a picture (so nothing inside it runs), its layers (the
// top-level groups) listed beside it, and a pencil whose strokes are added to the file and saved
// through PUT with the version they were drawn on, so the server weaves them in.
import { h, fill, note } from '../core/dom.js';
import { cloudPut, tagOf } from '../core/net.js';
import { editable } from '../core/state.js';
import { originOf } from '../server.js';
import { fileUrl } from './file.js';
import './look.js';

// layersOf lists the top-level groups of an SVG text: {label, hidden}; null when it is not SVG.
export function layersOf(text) {
  const doc = new DOMParser().parseFromString(text, 'image/svg+xml');
  const svg = doc.documentElement;
  if (!svg || svg.localName !== 'svg' || doc.querySelector('parsererror')) return null;
  return [...svg.children].filter((c) => c.localName === 'g').map((g, i) => ({
    label: g.getAttribute('inkscape:label') || g.getAttribute('id') || 'layer ' + (i + 1),
  }));
}

// withStroke adds a path before the closing tag of the svg element.
export function withStroke(text, d) {
  const end = text.lastIndexOf('</svg>');
  const path = `<path d="${d}" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>\n`;
  if (end >= 0) return text.slice(0, end) + path + text.slice(end);
  return text.replace(/<svg([^>]*)\/>\s*$/, '<svg$1>\n' + path + '</svg>\n');
}

function viewBox(text) {
  const m = /viewBox\s*=\s*["']([-\d.\s,]+)["']/.exec(text);
  const v = m ? m[1].trim().split(/[\s,]+/).map(Number) : null;
  return v && v.length === 4 && v.every(Number.isFinite) ? v : null;
}

function draw(el, entry, fresh) {
  const text = entry.content ?? '';
  const layers = layersOf(text);
  if (!layers) return fill(el, note('This drawing could not be read.', 'bad'));
  const pic = h('img.drawing-picture', { src: fileUrl(entry, fresh), alt: entry.name, draggable: 'false' });
  const pad = h('div.drawing-pad', pic);
  const side = h('aside.drawing-layers', h('h3', 'Layers'),
    layers.length ? h('ol', layers.map((l) => h('li', { text: l.label }))) : h('p.note', 'One layer.'));
  const status = h('span.status', { role: 'status' });
  const pencil = h('button.pencil', { type: 'button', 'aria-pressed': 'false', hidden: !editable() }, 'Pencil');
  fill(el, h('div.text-bar', status, pencil), h('div.drawing-body', pad, side));
  pencil.addEventListener('click', () => pencil.setAttribute('aria-pressed', String(pencil.getAttribute('aria-pressed') !== 'true')));
  pad.addEventListener('pointerdown', (e) => {
    if (pencil.getAttribute('aria-pressed') !== 'true') return;
    e.preventDefault();
    const r = pic.getBoundingClientRect();
    const vb = viewBox(text) || [0, 0, r.width, r.height];
    const at = (m) => [vb[0] + (m.clientX - r.left) * vb[2] / r.width, vb[1] + (m.clientY - r.top) * vb[3] / r.height]
      .map((n) => Math.round(n * 10) / 10).join(' ');
    const ink = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    ink.setAttribute('class', 'drawing-ink');
    ink.setAttribute('viewBox', vb.join(' '));
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    ink.append(line);
    pad.append(ink);
    let d = 'M' + at(e);
    line.setAttribute('d', d);
    pad.setPointerCapture(e.pointerId);
    const move = (m) => { d += ' L' + at(m); line.setAttribute('d', d); };
    pad.addEventListener('pointermove', move);
    pad.addEventListener('pointerup', async () => {
      pad.removeEventListener('pointermove', move);
      const next = withStroke(entry.content ?? '', d);
      status.textContent = 'Saving…';
      const res = await cloudPut(originOf(entry), entry.file, next, tagOf(originOf(entry), entry.file));
      if (!res || !res.ok) { status.textContent = 'Not saved: the stroke is lost'; ink.remove(); return; }
      entry.content = next;
      status.textContent = 'Saved';
      draw(el, entry, true);
    }, { once: true });
  });
}

export default {
  name: 'drawing',
  glyph: 'image',
  ext: ['svg'],
  read: 'text',
  unit: 'layers',
  blank: '<svg xmlns="http://www.w3.org/2000/svg"></svg>\n',
  render(entry) {
    const el = h('div.drawing-view', { 'data-vasp-at': entry.path });
    draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update((text) => { if (text != null) { entry.content = text; draw(el, entry, true); } });
  },
};
