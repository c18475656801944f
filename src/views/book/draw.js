// Drawing a typeset book as vector spreads in millimetres: paper, lines of type, pictures, plates,
// folios and live pages. One drawing serves the screen (cut at the trim) and print (a page at a
// time, trim plus bleed).

const NS = 'http://www.w3.org/2000/svg';
const MM = 96 / 25.4;

function el(name, attrs = {}, ...kids) {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) if (v != null) e.setAttribute(k, String(v));
  for (const k of kids) if (k) e.append(k);
  return e;
}

// families: the font-family lists of the two faces of a look.
export const families = (look) => ({
  body: look.body ? "'book-body', Georgia, serif" : 'Georgia, serif',
  display: look.display ? "'book-display', Helvetica, Arial, sans-serif" : 'Helvetica, Arial, sans-serif',
});

// widthOf: how wide a spread is (the cover wrap holds the spine too).
export const widthOf = (spread, book) => (spread.type === 'cover' ? 2 * book.look.page[0] + book.bind.spine : 2 * book.look.page[0]);

function line(ln, fam, ink) {
  const f = ln.font;
  const t = el('text', {
    x: ln.x.toFixed(3), y: ln.y.toFixed(3), 'font-size': f.size.toFixed(3), 'font-family': fam[f.face],
    'font-style': f.i ? 'italic' : null, 'font-weight': f.b ? 'bold' : null, fill: ink, style: 'white-space: pre',
  });
  for (const s of ln.segs) {
    const span = el('tspan', { 'font-weight': s.b ? 'bold' : null, 'font-style': s.i ? 'italic' : null });
    span.textContent = s.text;
    t.append(span);
  }
  return t;
}

// placeholder marks a picture that is missing.
function placeholder(x, y, w, h, name, ink) {
  return el('g', { class: 'book-missing' },
    el('rect', { x, y, width: w, height: h, fill: 'none', stroke: ink, 'stroke-opacity': 0.3, 'stroke-dasharray': '2 2', 'stroke-width': 0.3 }),
    el('line', { x1: x, y1: y, x2: x + w, y2: y + h, stroke: ink, 'stroke-opacity': 0.2, 'stroke-width': 0.3 }),
    el('line', { x1: x + w, y1: y, x2: x, y2: y + h, stroke: ink, 'stroke-opacity': 0.2, 'stroke-width': 0.3 }),
    Object.assign(el('text', { x: x + w / 2, y: y + h / 2, 'font-size': 3, 'text-anchor': 'middle', fill: ink, 'fill-opacity': 0.5, 'font-family': 'sans-serif' }), { textContent: name }));
}

function picture(url, name, x, y, w, h, mode, ink) {
  const img = el('image', { href: url, x, y, width: w, height: h, preserveAspectRatio: 'xMidYMid ' + mode });
  img.addEventListener('error', () => img.replaceWith(placeholder(x, y, w, h, name, ink)));
  return img;
}

// live holds a hung page in a frame sized as the real paper, scaled into the drawing.
function live(url, x, y, w, h) {
  const fo = el('foreignObject', { x, y, width: w, height: h, class: 'book-live' });
  const box = document.createElement('div');
  box.style.cssText = `width:${w * MM}px;height:${h * MM}px;transform:scale(${1 / MM});transform-origin:0 0;`;
  const f = document.createElement('iframe');
  f.setAttribute('sandbox', 'allow-scripts');
  f.style.cssText = 'width:100%;height:100%;border:0;display:block;';
  f.src = url;
  box.append(f);
  fo.append(box);
  return fo;
}

// drawSpread draws one spread; urlOf turns a path written in the book into an address; answered
// gives a live page's own drawing of itself (an SVG text) when it sent one.
export function drawSpread(spread, book, urlOf, answered = () => null) {
  const { look, bind } = book;
  const [W, H] = look.page;
  const b = look.bleed;
  const own = spread.look || look;
  const fam = families(look);
  const width = widthOf(spread, book);
  const svg = el('svg', { xmlns: NS, class: 'book-spread', 'data-at': spread.at, 'data-type': spread.type });
  svg.append(el('rect', { x: -b, y: -b, width: width + 2 * b, height: H + 2 * b, fill: own.paper }));
  const hung = spread.type === 'cover' ? spread.file : spread.type === 'opening' ? spread.hang : null;
  if (hung) {
    const drawn = answered(spread);
    if (drawn) svg.append(el('image', { href: 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(drawn), x: 0, y: 0, width, height: H, preserveAspectRatio: 'none' }));
    else if (/\.html?$/i.test(hung)) svg.append(live(urlOf(hung), 0, 0, width, H));
    else svg.append(picture(urlOf(hung), hung, -b, -b, width + 2 * b, H + 2 * b, 'slice', own.ink));
  } else if (spread.type === 'plate') {
    if (spread.fit === 'spread') svg.append(picture(urlOf(spread.path), spread.path, look.margin, look.margin, width - 2 * look.margin, H - 2 * look.margin, 'meet', own.ink));
    else svg.append(picture(urlOf(spread.path), spread.path, -b, -b, width + 2 * b, H + 2 * b, 'slice', own.ink));
  } else if (spread.type === 'opening') {
    const g = el('g', { transform: spread.tilt ? `rotate(${spread.tilt} ${W} ${H / 2})` : null });
    for (const ln of spread.lines) g.append(line(ln, families(own), own.ink));
    svg.append(g);
    for (const ln of spread.byline) svg.append(line(ln, families(own), own.ink));
  } else if (spread.type === 'text') {
    for (const p of spread.pics) svg.append(picture(urlOf(p.path), p.path, p.x, p.y, p.w, p.h, 'meet', own.ink));
    for (const ln of spread.lines) svg.append(line(ln, fam, own.ink));
    if (!spread.blank) {
      const fs = 0.75 * look.size;
      const y = H - look.margin / 2;
      const folio = (x, anchor, n) => Object.assign(el('text', { x, y, 'font-size': fs, 'font-family': fam.body, 'text-anchor': anchor, fill: own.ink, 'fill-opacity': 0.4, class: 'folio' }), { textContent: String(n) });
      svg.append(folio(look.margin, 'start', spread.page), folio(2 * W - look.margin, 'end', spread.page + 1));
    }
  }
  if (spread.type !== 'cover' && bind) svg.dataset.folio = String(spread.page);
  return svg;
}

// view cuts a drawing to a window of it, in millimetres.
export function view(svg, x, y, w, h) {
  const s = svg.cloneNode(true);
  s.setAttribute('viewBox', [x, y, w, h].map((v) => +v.toFixed(3)).join(' '));
  s.setAttribute('width', w + 'mm');
  s.setAttribute('height', h + 'mm');
  return s;
}

// pagesOf: the sheets a spread prints as: the cover wrap whole, any other spread as its two pages,
// each at its trim plus bleed. {node, size: [w, h] in millimetres}
export function pagesOf(svg, spread, book) {
  const [W, H] = book.look.page;
  const b = book.look.bleed;
  if (spread.type === 'cover') {
    const w = widthOf(spread, book);
    return [{ node: view(svg, -b, -b, w + 2 * b, H + 2 * b), size: [w + 2 * b, H + 2 * b] }];
  }
  return [0, 1].map((k) => ({ node: view(svg, k * W - b, -b, W + 2 * b, H + 2 * b), size: [W + 2 * b, H + 2 * b] }));
}
