// Drawing a research board: the folder's files as cards, tied wherever one names another, settled
// by the fixed simulation and fitted to the view. Hovering a card shows its ties; clicking opens it.
import { h, kindPic, note } from '../../core/dom.js';
import { cloudList, cloudFile, onListing } from '../../core/net.js';
import { join, parentOf, baseName, sizeText } from '../../core/util.js';
import { enter } from '../../core/state.js';
import { linkTo } from '../../router.js';
import { originOf } from '../../server.js';
import { source } from '../kit.js';
import { viewFor } from '../registry.js';
import { byName } from '../deck/slides.js';
import { tiesOf } from './ties.js';
import { field, frame, fit, curve, wake } from './settle.js';

const NS = 'http://www.w3.org/2000/svg';
const COLOURS = ['#3d5afe', '#e8590c', '#2b8a3e', '#c2255c', '#6741d9', '#0b7285', '#a61e4d', '#5c940d'];
const READ = 1000000;

// colourOf picks a tie's colour from its target card's name.
export function colourOf(name) {
  let x = 0;
  for (const ch of name) x = (x * 31 + ch.codePointAt(0)) >>> 0;
  return COLOURS[x % COLOURS.length];
}

const svg = (name, attrs) => {
  const e = document.createElementNS(NS, name);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
};

// cardsOf lists the board's cards with the text of each that can be read.
async function cardsOf(base, dir, self) {
  const rows = (await cloudList(base, dir)).filter((r) => r.name !== self && r.name !== '.vasp');
  rows.sort((a, b) => byName(a.name, b.name));
  return Promise.all(rows.map(async (r) => {
    const view = r.dir ? null : viewFor(r.name, r.view);
    let text = '';
    if (view && view.read !== 'lazy' && view.read !== 'binary' && (r.size || 0) <= READ) {
      text = await cloudFile(base, join(dir, r.name), true).catch(() => '');
      if (text.includes('\0')) text = '';
    }
    return { row: r, name: r.name, path: join(dir, r.name), view: r.dir ? 'folder' : view.name, text };
  }));
}

function drawCard(c, base) {
  const head = h('div.rb-name', c.row.dir ? c.name + '/' : c.name);
  let body;
  if (c.view === 'image' || c.view === 'drawing') body = h('img.rb-pic', { src: source(c.path, base, 'x') + '?v=' + encodeURIComponent(c.row.id || ''), alt: '', loading: 'lazy', draggable: 'false' });
  else if (c.text) body = h('p.rb-text', c.text.replace(/<[^>]*>/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 220));
  else body = h('div.rb-kind', kindPic(c.view), h('span', c.row.dir ? 'folder' : sizeText(c.row.size)));
  return h('a.rb-card', { href: linkTo(c.path), 'data-name': c.name, title: c.name }, head, body);
}

export async function drawBoard(entry, ctx) {
  const base = originOf(entry);
  const dir = parentOf(entry.file);
  const self = baseName(entry.file);
  const el = h('div.research-view', { 'data-vasp-at': entry.path });
  let stop = () => {};
  const build = async () => {
    stop();
    let cards;
    try {
      cards = await cardsOf(base, dir, self);
    } catch (err) {
      el.replaceChildren(note('This board could not be read: ' + err.message, 'bad'));
      return;
    }
    const ties = tiesOf(cards);
    const f = field(cards.length, ties);
    const lines = svg('svg', { class: 'rb-ties', width: 1, height: 1 });
    const world = h('div.rb-world', lines);
    const els = cards.map((c, i) => {
      const card = drawCard(c, base);
      card.addEventListener('click', (e) => {
        if (e.ctrlKey || e.metaKey || e.shiftKey || e.button !== 0) return;
        e.preventDefault();
        enter(c.path);
      });
      card.addEventListener('mouseenter', () => { el.classList.add('hovering'); mark(i, true); });
      card.addEventListener('mouseleave', () => { el.classList.remove('hovering'); mark(i, false); });
      world.append(card);
      return card;
    });
    const paths = ties.map((t) => {
      const colour = colourOf(cards[t.to].name);
      const g = svg('g', { class: 'rb-tie', 'data-from': cards[t.from].name, 'data-to': cards[t.to].name, 'data-both': t.both ? 1 : 0 });
      const p = svg('path', { fill: 'none', stroke: colour, 'stroke-width': 2 });
      const dot = svg('circle', { r: 4, fill: colour });
      g.append(p, dot);
      const back = t.both ? svg('circle', { r: 4, fill: colour }) : null;
      if (back) g.append(back);
      lines.append(g);
      return { g, p, dot, back, t };
    });
    const mark = (i, on) => {
      for (const x of paths) x.g.classList.toggle('lit', on && (x.t.from === i || x.t.to === i));
    };
    el.replaceChildren(cards.length ? world : note('An empty board: make notes, links and pictures here, and they tie themselves together.'));
    if (!cards.length) return;
    const measure = () => els.forEach((card, i) => { f.cards[i].w = card.offsetWidth || 240; f.cards[i].h = card.offsetHeight || 120; });
    const paint = () => {
      f.cards.forEach((a, i) => { els[i].style.transform = `translate(${a.x - a.w / 2}px, ${a.y - a.h / 2}px)`; });
      for (const x of paths) {
        const q = curve(f.cards[x.t.from], f.cards[x.t.to]);
        x.p.setAttribute('d', `M${q.x1},${q.y1} Q${q.cx},${q.cy} ${q.x2},${q.y2}`);
        x.dot.setAttribute('cx', q.x2); x.dot.setAttribute('cy', q.y2);
        if (x.back) { x.back.setAttribute('cx', q.x1); x.back.setAttribute('cy', q.y1); }
      }
      const v = fit(f, el.clientWidth || 800, el.clientHeight || 600);
      world.style.transform = `translate(${v.x}px, ${v.y}px) scale(${v.scale})`;
    };
    measure();
    let raf = 0;
    const run = () => {
      raf = 0;
      const moving = frame(f);
      paint();
      if (moving) raf = requestAnimationFrame(run);
      else el.dataset.settled = '';
    };
    const sizes = new ResizeObserver(() => {
      const before = f.cards.map((a) => a.w + 'x' + a.h).join();
      measure();
      if (f.cards.map((a) => a.w + 'x' + a.h).join() === before) return paint();
      wake(f);
      delete el.dataset.settled;
      if (!raf) raf = requestAnimationFrame(run);
    });
    els.forEach((card) => sizes.observe(card));
    sizes.observe(el);
    raf = requestAnimationFrame(run);
    stop = () => { cancelAnimationFrame(raf); sizes.disconnect(); };
    el.board = { cards, ties, field: f };
  };
  await build();
  ctx.onCleanup(onListing(base, dir, build));
  ctx.onCleanup(() => stop());
  return el;
}
