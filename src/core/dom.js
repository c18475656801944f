// Building elements: text always goes in as text, never as markup; glyphs come from the sprite by name.
//
// Glyphs used by the client (the sprite `vendor/ovra/icons.svg` draws each, on a 12 by 12 view box):
// folder, paragraph, code-html, code-js, image, video, audio, page, skew, list-item, data, font, globe,
// play, search, library, desktop, div, people (the views' own, in the make menu), plus, arrow-up

// h makes an element: h('a.row.quiet', {href, onclick}, child...). Strings become text nodes.
export function h(tag, props, ...kids) {
  const [name, ...classes] = tag.split('.');
  const el = document.createElement(name || 'div');
  if (classes.length) el.className = classes.join(' ');
  if (props != null && (typeof props !== 'object' || props instanceof Node || Array.isArray(props))) {
    kids.unshift(props);
    props = null;
  }
  if (props) {
    for (const [k, v] of Object.entries(props)) {
      if (v == null || v === false) continue;
      if (k.startsWith('on') && typeof v === 'function') el.addEventListener(k.slice(2), v);
      else if (k === 'style' && typeof v === 'object') Object.assign(el.style, v);
      else if (k === 'dataset') Object.assign(el.dataset, v);
      else if (k === 'text') el.textContent = v;
      else el.setAttribute(k, v === true ? '' : String(v));
    }
  }
  add(el, kids);
  return el;
}

function add(el, kids) {
  for (const k of kids) {
    if (k == null || k === false) continue;
    if (Array.isArray(k)) add(el, k);
    else el.append(k instanceof Node ? k : document.createTextNode(String(k)));
  }
}

const SVG = 'http://www.w3.org/2000/svg';

// glyph builds an svg that uses icons.svg#name.
export function glyph(name, cls = '') {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', ('glyph ' + cls).trim());
  svg.setAttribute('viewBox', '0 0 12 12');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(SVG, 'use');
  use.setAttribute('href', '/vendor/ovra/icons.svg#' + name);
  svg.append(use);
  return svg;
}

// kindPic is the line-drawn picture of a view's kind; it hides itself when there is none.
export function kindPic(kind) {
  const img = h('img.kind', { src: '/vendor/brand/design/kind/' + kind + '.svg', alt: '', loading: 'lazy' });
  img.onerror = () => { img.style.visibility = 'hidden'; };
  return img;
}

// clear empties an element and puts new children in.
export function fill(el, ...kids) {
  el.replaceChildren();
  add(el, kids);
  return el;
}

// virtualRows draws only the rows that scroll into view: a list of thousands paints its first rows
// at once. draw(row, i) makes one row's element; each row is `height` pixels tall.
export function virtualRows(rows, draw, height, cls = 'rows') {
  const box = h('div.' + cls, { role: 'list' });
  const inner = h('div.rows-inner', { style: { position: 'relative', height: rows.length * height + 'px' } });
  box.append(inner);
  let shown = new Map();
  const paint = () => {
    const scroller = scrollerOf(box);
    const top = scroller ? box.getBoundingClientRect().top - scroller.getBoundingClientRect().top : 0;
    const view = scroller ? scroller.clientHeight : window.innerHeight;
    const from = Math.max(0, Math.floor(-top / height) - 10);
    const to = Math.min(rows.length, Math.ceil((view - top) / height) + 10);
    const next = new Map();
    for (let i = from; i < to; i++) {
      let el = shown.get(i);
      if (!el) {
        el = draw(rows[i], i);
        el.style.position = 'absolute';
        el.style.top = i * height + 'px';
        el.style.left = '0';
        el.style.right = '0';
        el.style.height = height + 'px';
        inner.append(el);
      }
      next.set(i, el);
    }
    for (const [i, el] of shown) if (!next.has(i)) el.remove();
    shown = next;
  };
  let frame = 0;
  const soon = () => { if (!frame) frame = requestAnimationFrame(() => { frame = 0; paint(); }); };
  box.paint = paint;
  box.rowAt = (i) => shown.get(i);
  box.reveal = (i) => {
    const scroller = scrollerOf(box);
    if (!scroller) return;
    const top = box.offsetTop + i * height;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (top + height > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = top + height - scroller.clientHeight;
    paint();
  };
  // The scroller is known only once the list is in the page.
  queueMicrotask(() => {
    const scroller = scrollerOf(box);
    (scroller || window).addEventListener('scroll', soon, { passive: true });
    new ResizeObserver(soon).observe(scroller || document.body);
    paint();
  });
  return box;
}

function scrollerOf(el) {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if (o === 'auto' || o === 'scroll') return p;
  }
  return null;
}

// say shows a short message in place of a view.
export function note(text, cls = '') {
  return h('div.note' + (cls ? '.' + cls : ''), { role: 'status' }, text);
}
