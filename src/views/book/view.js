// The book view: the index and the manuscript beside it read, fonts and picture shapes loaded, the
// book typeset and shown flat as spreads; live pages are told the book and may answer with their
// own drawing; Ctrl or Cmd + P prints every sheet, the cover wrap first.
import { h, fill, note } from '../../core/dom.js';
import { bind } from '../../core/keys.js';
import { cloudList, cloudFile, onListing } from '../../core/net.js';
import { parentOf, baseName, join, later } from '../../core/util.js';
import { originOf } from '../../server.js';
import { source } from '../kit.js';
import { printSheets, unprint } from '../print.js';
import { readIndex } from './look.js';
import { readManuscript } from './manuscript.js';
import { typeset } from './layout.js';
import { drawSpread, pagesOf, widthOf, families } from './draw.js';
import { byName } from '../deck/slides.js';

const WAIT = 10000;
const limit = (p) => Promise.race([p, new Promise((ok) => setTimeout(() => ok(null), WAIT))]);

// measurer measures type on a canvas at 100 px and scales to millimetres, remembering each word.
function measurer(look) {
  const fam = families(look);
  const g = document.createElement('canvas').getContext('2d');
  const seen = new Map();
  return (text, f) => {
    const font = (f.i ? 'italic ' : '') + (f.b ? 'bold ' : '') + '100px ' + fam[f.face];
    const key = font + '\0' + text;
    let w = seen.get(key);
    if (w == null) {
      g.font = font;
      w = g.measureText(text).width;
      seen.set(key, w);
    }
    return (w * f.size) / 100;
  };
}

const shapeOf = (url) => new Promise((ok) => {
  const img = new Image();
  img.onload = () => ok(img.naturalWidth > 0 && img.naturalHeight > 0 ? img.naturalWidth / img.naturalHeight : null);
  img.onerror = () => ok(null);
  img.src = url;
});

async function face(name, url) {
  try {
    const f = await limit(new FontFace(name, `url("${url}")`).load());
    if (!f) return false;
    document.fonts.add(f);
    return true;
  } catch {
    return false;
  }
}

// readBook reads and typesets the book whose index is entry.
export async function readBook(entry) {
  const base = originOf(entry);
  const dir = parentOf(entry.file);
  const index = readIndex(entry.content || '');
  const notes = index.notes.map((n) => 'line ' + n.line + ' of ' + baseName(entry.file) + ': ' + n.why);
  const rows = await cloudList(base, dir).catch(() => []);
  const mds = rows.filter((r) => !r.dir && /\.md$/i.test(r.name)).sort((a, b) => byName(a.name, b.name));
  if (mds.length > 1) notes.push('more than one manuscript here: ' + mds[0].name + ' is set');
  let md = '';
  if (mds.length) md = await cloudFile(base, join(dir, mds[0].name), true).catch(() => '');
  const urlOf = (p) => source(p, base, entry.file);
  for (const k of ['body', 'display']) {
    const file = index.own[k];
    if (file && !(await face('book-' + k, urlOf(file)))) {
      notes.push('the ' + k + ' font ' + file + ' could not be loaded');
      delete index.own[k];
    }
  }
  const items = readManuscript(md);
  const shapes = new Map();
  await Promise.all(items.filter((it) => it.kind === 'picture').map(async (it) => {
    if (!shapes.has(it.path)) shapes.set(it.path, limit(shapeOf(urlOf(it.path))));
    shapes.set(it.path, await shapes.get(it.path));
  }));
  for (const [p, s] of shapes) if (s == null) notes.push('the picture ' + p + ' is missing');
  const book = typeset(items, index, { measure: measurer(index.own.body || index.own.display ? { body: index.own.body, display: index.own.display } : {}), aspectOf: (p) => shapes.get(p) });
  return { ...book, notes, urlOf, manuscript: mds.length ? mds[0].name : null, name: baseName(dir) || baseName(entry.file).replace(/\.book$/i, '') };
}

// describe: what a live page is told of the book.
function describe(book) {
  const l = book.look;
  const b = book.bind;
  return {
    page: l.page, paper: l.paper, ink: l.ink, body: l.body, display: l.display, size: l.size, lead: l.lead,
    margin: l.margin, gutter: l.gutter, opening: l.opening, sheet: l.sheet, board: l.board,
    square: b.square, spine: b.spine, thick: b.thick,
    spreads: book.spreads.map((s) => {
      const d = { at: s.at, page: s.page, type: s.type, name: s.name || null, paper: (s.look || l).paper, ink: (s.look || l).ink };
      if (s.type === 'opening') d.subs = s.subs;
      return d;
    }),
  };
}

export async function drawBook(entry, ctx) {
  let book;
  try {
    book = await readBook(entry);
  } catch (err) {
    return note('This book could not be read: ' + err.message, 'bad');
  }
  const answers = new Map();
  const el = h('div.book-view', { 'data-vasp-at': entry.path });
  const draw = () => {
    const [W, H] = book.look.page;
    const head = h('div.book-head',
      h('span.book-count', book.spreads.length + ' spreads · ' + book.bind.kind + ', spine ' + book.bind.spine + ' mm · ' + W + ' × ' + H + ' mm'),
      h('button.book-print.quiet', { title: 'Print (Ctrl+P)', onclick: () => print() }, 'Print'));
    const notes = book.notes.length ? h('ul.book-notes', book.notes.map((n) => h('li', n))) : null;
    const empty = !book.manuscript ? note('No manuscript yet: write a Markdown file beside ' + baseName(entry.file) + '.') : null;
    const spreads = book.spreads.map((s) => {
      const svg = drawSpread(s, book, book.urlOf, (sp) => answers.get(sp.at));
      const w = widthOf(s, book);
      svg.setAttribute('viewBox', `0 0 ${w} ${H}`);
      svg.style.aspectRatio = w + ' / ' + H;
      return h('figure.book-figure', { 'data-type': s.type }, svg);
    });
    fill(el, head, notes, empty, h('div.book-spreads', spreads));
    tellLive();
  };
  // Live pages learn the book once loaded; one may answer with a drawing of itself.
  const tellLive = () => {
    for (const f of el.querySelectorAll('.book-live iframe')) {
      f.addEventListener('load', () => { try { f.contentWindow.postMessage({ book: describe(book) }, '*'); } catch {} });
    }
  };
  const heard = (e) => {
    const m = e.data;
    if (!m || typeof m.picture !== 'string') return;
    const f = [...el.querySelectorAll('.book-live iframe')].find((x) => x.contentWindow === e.source);
    if (!f) return;
    const at = Number(f.closest('svg').dataset.at);
    answers.set(at, m.picture);
  };
  window.addEventListener('message', heard);
  const print = async () => {
    const pages = [];
    for (const s of book.spreads) {
      const svg = drawSpread(s, book, book.urlOf, (sp) => answers.get(sp.at));
      // A live page that never answered prints blank.
      for (const live of svg.querySelectorAll('.book-live')) live.remove();
      pages.push(...pagesOf(svg, s, book));
    }
    const [W, H] = book.look.page;
    const b = book.look.bleed;
    return printSheets(pages, { width: (W + 2 * b).toFixed(3) + 'mm', height: (H + 2 * b).toFixed(3) + 'mm', name: book.name });
  };
  draw();
  // The manuscript, the index, a picture or a font changed: set the book again (once for a burst).
  const again = later(async () => {
    try { book = await readBook(entry); } catch { return; }
    draw();
  }, 150);
  if (ctx.update) ctx.update((text) => { if (text != null) entry.content = text; again(); });
  ctx.onCleanup(onListing(originOf(entry), parentOf(entry.file), again));
  if (ctx.assets) ctx.assets(again);
  ctx.onCleanup(bind('mod+p', () => { print(); }, 'Print the book'));
  ctx.onCleanup(() => { window.removeEventListener('message', heard); unprint(); });
  el.book = { get spreads() { return book.spreads; }, get bind() { return book.bind; }, get look() { return book.look; }, print };
  return el;
}

