// The pages of an IDML package: each spread drawn as its pages with their text frames placed by their
// transforms and filled with their stories' text (as text, never as markup).
import { h, fill, note } from '../core/dom.js';
import { openZip } from './unzip.js';

const NS = 'http://www.w3.org/2000/svg';
const num = (s) => (s || '').trim().split(/\s+/).map(Number);
const xml = (text) => new DOMParser().parseFromString(text, 'application/xml');

// apply puts point p through the transform m = [a b c d tx ty].
const apply = (m, [x, y]) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
const transformOf = (el) => { const m = num(el.getAttribute('ItemTransform')); return m.length === 6 ? m : [1, 0, 0, 1, 0, 0]; };

// storyText: the paragraphs of a story, each the contents of its ranges.
export function storyText(doc) {
  const out = [];
  for (const p of doc.getElementsByTagName('ParagraphStyleRange')) {
    let line = '';
    for (const el of p.getElementsByTagName('*')) {
      if (el.localName === 'Content') line += el.textContent;
      else if (el.localName === 'Br') { out.push(line); line = ''; }
    }
    out.push(line);
  }
  return out.filter((l, i, a) => l || i < a.length - 1);
}

function box(points) {
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  return { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
}

async function spread(zip, name, stories) {
  const doc = xml(await zip.text(name) || '');
  const root = doc.getElementsByTagName('Spread')[0];
  if (!root) return null;
  const st = transformOf(root);
  const svg = document.createElementNS(NS, 'svg');
  svg.setAttribute('class', 'idml-spread');
  const all = [];
  for (const page of root.getElementsByTagName('Page')) {
    const [y1, x1, y2, x2] = num(page.getAttribute('GeometricBounds'));
    const m = transformOf(page);
    const b = box([apply(m, [x1, y1]), apply(m, [x2, y2])].map((p) => apply(st, p)));
    all.push(b);
    const r = document.createElementNS(NS, 'rect');
    for (const [k, v] of Object.entries({ x: b.x, y: b.y, width: b.w, height: b.h, class: 'idml-page' })) r.setAttribute(k, v);
    svg.append(r);
  }
  for (const frame of root.getElementsByTagName('TextFrame')) {
    const m = transformOf(frame);
    const pts = [...frame.getElementsByTagName('PathPointType')].map((p) => apply(st, apply(m, num(p.getAttribute('Anchor')))));
    if (pts.length < 2) continue;
    const b = box(pts);
    const fo = document.createElementNS(NS, 'foreignObject');
    for (const [k, v] of Object.entries({ x: b.x, y: b.y, width: b.w, height: b.h })) fo.setAttribute(k, v);
    const lines = stories.get(frame.getAttribute('ParentStory')) || [];
    fo.append(h('div.idml-text', lines.map((l) => h('p', { text: l }))));
    svg.append(fo);
  }
  if (!all.length) return null;
  const v = box(all.flatMap((b) => [[b.x, b.y], [b.x + b.w, b.y + b.h]]));
  svg.setAttribute('viewBox', `${v.x - 10} ${v.y - 10} ${v.w + 20} ${v.h + 20}`);
  return svg;
}

// drawPages draws the spreads of the package bytes into el.
export async function drawPages(el, bytes) {
  const zip = openZip(bytes);
  const map = zip && xml(await zip.text('designmap.xml') || '');
  if (!zip || !map || !map.documentElement || map.getElementsByTagName('parsererror').length) {
    return fill(el, note('This IDML package could not be read.', 'bad'));
  }
  const src = (tag) => [...map.getElementsByTagName('*')].filter((e) => e.localName === tag).map((e) => e.getAttribute('src')).filter(Boolean);
  const stories = new Map();
  for (const name of src('Story')) {
    const doc = xml(await zip.text(name) || '');
    const s = doc.getElementsByTagName('Story')[0];
    if (s) stories.set(s.getAttribute('Self'), storyText(doc));
  }
  const spreads = [];
  for (const name of src('Spread')) { const s = await spread(zip, name, stories); if (s) spreads.push(s); }
  fill(el, spreads.length ? spreads : note('This package holds no pages.'));
}
