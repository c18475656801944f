// The glyph lab: a Glyphs font source read as its property list, every glyph drawn from its outline in
// a grid, and the chosen one large between the master's metric lines with its points shown.
import { h, fill, note } from '../core/dom.js';
import './look.js';

// readPlist reads the OpenStep property list the Glyphs format is written in: dictionaries, lists,
// quoted and bare strings (numbers stay strings). It throws on text that ends too soon.
export function readPlist(text) {
  let i = 0;
  const n = text.length;
  const space = () => {
    for (;;) {
      while (i < n && /\s/.test(text[i])) i++;
      if (text.startsWith('//', i)) { while (i < n && text[i] !== '\n') i++; continue; }
      if (text.startsWith('/*', i)) { const e = text.indexOf('*/', i + 2); i = e < 0 ? n : e + 2; continue; }
      return;
    }
  };
  const atom = () => {
    space();
    if (i >= n) throw new Error('the text ends too soon');
    if (text[i] === '"') {
      let out = '';
      for (i++; i < n && text[i] !== '"'; i++) {
        if (text[i] === '\\' && i + 1 < n) {
          i++;
          out += { n: '\n', t: '\t' }[text[i]] ?? text[i];
        } else out += text[i];
      }
      if (i >= n) throw new Error('a string is never closed');
      i++;
      return out;
    }
    const m = /^[^\s;,=(){}"]+/.exec(text.slice(i, i + 256));
    if (!m) throw new Error('unexpected "' + text[i] + '" at ' + i);
    i += m[0].length;
    return m[0];
  };
  const value = () => {
    space();
    if (text[i] === '{') {
      i++;
      const o = {};
      for (;;) {
        space();
        if (i >= n) throw new Error('a dictionary is never closed');
        if (text[i] === '}') { i++; return o; }
        const k = atom();
        space();
        if (text[i] !== '=') throw new Error('"=" missing after ' + k);
        i++;
        o[k] = value();
        space();
        if (text[i] === ';') i++;
      }
    }
    if (text[i] === '(') {
      i++;
      const a = [];
      for (;;) {
        space();
        if (i >= n) throw new Error('a list is never closed');
        if (text[i] === ')') { i++; return a; }
        a.push(value());
        space();
        if (text[i] === ',') i++;
      }
    }
    return atom();
  };
  return value();
}

// outline turns a layer's shapes into SVG path data (font units, y up).
export function outline(layer) {
  let d = '';
  for (const s of (layer && (layer.shapes || layer.paths)) || []) {
    const nodes = (s.nodes || []).map((p) => (Array.isArray(p) ? p : String(p).split(/\s+/)))
      .map(([x, y, t]) => ({ x: +x, y: +y, t: String(t || 'l').toLowerCase() }));
    if (!nodes.length) continue;
    const closed = s.closed == null || String(s.closed) === '1';
    // A closed path starts at its last point; an open one at its first.
    let start = closed ? nodes.length - 1 : 0;
    while (closed && start > 0 && nodes[start].t.startsWith('o')) start--;
    d += `M${nodes[start].x} ${nodes[start].y}`;
    const order = closed ? [...nodes.slice(start + 1), ...nodes.slice(0, start + 1)] : nodes.slice(1);
    let off = [];
    for (const p of order) {
      if (p.t.startsWith('o')) { off.push(p); continue; }
      if (p.t.startsWith('c') && off.length >= 2) d += `C${off[0].x} ${off[0].y} ${off[1].x} ${off[1].y} ${p.x} ${p.y}`;
      else if ((p.t.startsWith('q') || p.t.startsWith('c')) && off.length === 1) d += `Q${off[0].x} ${off[0].y} ${p.x} ${p.y}`;
      else d += `L${p.x} ${p.y}`;
      off = [];
    }
    if (closed) d += 'Z';
  }
  return d;
}

const NS = 'http://www.w3.org/2000/svg';
function svgEl(tag, attrs) {
  const el = document.createElementNS(NS, tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  return el;
}

// The master's metric lines by name: ascender, cap height, x-height, baseline, descender.
function metricsOf(font) {
  const master = (font.fontMaster || [])[0] || {};
  const names = (font.metrics || []).map((m) => m.type || m.name || '');
  const out = {};
  (master.metricValues || []).forEach((v, k) => { if (names[k]) out[names[k]] = +(v.pos || 0); });
  return { master, lines: out };
}

function glyphSvg(glyph, masterId, asc, desc, big) {
  const layer = (glyph.layers || []).find((l) => l.layerId === masterId) || (glyph.layers || [])[0] || {};
  const width = +(layer.width || 600);
  const svg = svgEl('svg', { viewBox: `0 ${-asc} ${width} ${asc - desc}`, class: big ? 'lab-big' : 'lab-cell-svg' });
  const g = svgEl('g', { transform: 'scale(1,-1)' });
  g.append(svgEl('path', { d: outline(layer), class: 'lab-outline' }));
  svg.append(g);
  return { svg, g, layer, width };
}

// drawLab draws the lab for the text of a .glyphs file.
export function drawLab(text) {
  let font;
  try {
    font = readPlist(text);
  } catch (err) {
    return note('This font source could not be read: ' + err.message, 'bad');
  }
  const { master, lines } = metricsOf(font);
  const asc = lines.ascender ?? 800;
  const desc = lines.descender ?? -200;
  const glyphs = Array.isArray(font.glyphs) ? font.glyphs : [];
  const big = h('div.lab-stage');
  const pick = (glyph) => {
    const { svg, g, layer, width } = glyphSvg(glyph, master.id, asc, desc, true);
    for (const [name, y] of Object.entries(lines)) {
      g.append(svgEl('line', { x1: -1000, x2: width + 1000, y1: y, y2: y, class: 'lab-metric' }));
      const label = svgEl('text', { x: 8, y: -y - 8, transform: 'scale(1,-1)', class: 'lab-metric-name' });
      label.textContent = name;
      g.append(label);
    }
    for (const s of layer.shapes || layer.paths || []) {
      for (const p of s.nodes || []) {
        const [x, y, t] = Array.isArray(p) ? p : String(p).split(/\s+/);
        g.append(svgEl('circle', { cx: x, cy: y, r: 8, class: String(t || '').startsWith('o') ? 'lab-off' : 'lab-on' }));
      }
    }
    fill(big, h('h3', { text: String(glyph.glyphname) + (glyph.unicode ? ' U+' + String(glyph.unicode).toUpperCase() : '') + ' — width ' + width }), svg);
  };
  const cells = glyphs.map((glyph) => {
    const cell = h('button.lab-cell', { type: 'button', title: String(glyph.glyphname), dataset: { glyph: String(glyph.glyphname) } },
      glyphSvg(glyph, master.id, asc, desc, false).svg, h('span', { text: String(glyph.glyphname) }));
    cell.addEventListener('click', () => pick(glyph));
    return cell;
  });
  if (glyphs.length) pick(glyphs[0]);
  return h('div.lab',
    h('header.lab-head', h('h2', { text: String(font.familyName || 'Untitled') }),
      h('span.status', { text: glyphs.length + (glyphs.length === 1 ? ' glyph' : ' glyphs') + ' · ' + (font.unitsPerEm || 1000) + ' units per em · master ' + (master.name || '') })),
    glyphs.length ? h('div.lab-body', big, h('div.lab-grid', cells)) : note('No glyphs yet.'));
}
