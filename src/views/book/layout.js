// Typesetting a book: the manuscript's items cut into runs at every head, each head given an opening
// spread, the rest flowed in two columns over text spreads, plates for fitted pictures, the count
// made odd and the binding worked out. Sizes are millimetres; measure(text, font) gives a width in
// millimetres, so the same layout runs in a page or under node.
import { lookOf, binding, nameKey } from './look.js';

// wordsOf cuts runs into words, each a list of styled pieces.
function wordsOf(runs) {
  const words = [];
  let cur = [];
  for (const r of runs) {
    // Split with a captured separator: even places hold text, odd places white space.
    const parts = r.text.split(/(\s+)/);
    for (let k = 0; k < parts.length; k++) {
      if (k % 2 === 1) { if (cur.length) words.push(cur); cur = []; continue; }
      if (parts[k]) cur.push({ text: parts[k], b: r.b, i: r.i });
    }
  }
  if (cur.length) words.push(cur);
  return words;
}

// wrap sets words greedily on lines no wider than width. Pieces of one style next to each other
// are joined, so a line is drawn in as few pieces as its styles allow.
export function wrap(runs, width, font, measure) {
  const styles = new Map();
  const styled = (b, i) => {
    const k = (b ? 1 : 0) + (i ? 2 : 0);
    if (!styles.has(k)) styles.set(k, { ...font, b: !!(b || font.b), i: !!(i || font.i) });
    return styles.get(k);
  };
  const lines = [];
  const space = measure(' ', font);
  let line = [];
  let w = 0;
  const add = (text, b, i) => {
    const last = line[line.length - 1];
    if (last && last.b === b && last.i === i) last.text += text;
    else line.push({ text, b, i });
  };
  for (const word of wordsOf(runs)) {
    let ww = 0;
    for (const p of word) ww += measure(p.text, styled(p.b, p.i));
    if (line.length && w + space + ww > width) { lines.push({ segs: line, width: w }); line = []; w = 0; }
    if (line.length) { add(' ', line[line.length - 1].b, line[line.length - 1].i); w += space; }
    for (const p of word) add(p.text, !!p.b, !!p.i);
    w += ww;
  }
  if (line.length) lines.push({ segs: line, width: w });
  return lines;
}

// typeset lays the items out under the index: {look, spreads, bind, notes}.
export function typeset(items, index, { measure, aspectOf = () => null }) {
  const look = lookOf(index.own);
  const [W, H] = look.page;
  const { margin, gutter, size: S, lead: L } = look;
  const top = margin;
  const bottom = H - margin;
  const colW = W - margin - gutter;
  const spreads = [];
  const notes = [];
  let cur = null;
  let side = 0;
  let y = top;

  const fresh = () => { cur = { type: 'text', look, lines: [], pics: [] }; spreads.push(cur); side = 0; y = top; };
  const colX = () => (side === 0 ? margin : W + gutter);
  // room makes sure h more millimetres fit in the column, moving to the next page or spread.
  const room = (h) => {
    if (!cur) fresh();
    if (y + h > bottom + 1e-9 && y > top) {
      if (side === 0) { side = 1; y = top; } else fresh();
    }
  };
  const setLines = (runs, font, lead, indent = 0, right = 0, mark = null) => {
    const lines = wrap(runs, colW - indent - right, font, measure);
    lines.forEach((ln, k) => {
      room(lead);
      const base = y + lead * 0.75;
      if (k === 0 && mark) cur.lines.push({ x: colX(), y: base, font, segs: [{ text: mark }] });
      cur.lines.push({ x: colX() + indent, y: base, font, segs: ln.segs, width: ln.width });
      y += lead;
    });
  };
  const body = { face: 'body', size: S };
  const after = () => { if (cur) y += L / 2; };

  // Runs: cut at every title and chapter; the items before the first head run without one.
  const runs = [];
  for (const it of items) {
    if (it.kind === 'title' || it.kind === 'chapter' || !runs.length) runs.push({ head: null, items: [] });
    const run = runs[runs.length - 1];
    if (it.kind === 'title' || it.kind === 'chapter') run.head = it;
    else run.items.push(it);
  }

  for (const run of runs) {
    let rest = run.items;
    if (run.head) {
      cur = null;
      const key = nameKey(run.head.text);
      let byline = [];
      if (run.head.kind === 'title') {
        const n = rest.findIndex((it) => it.kind !== 'para');
        byline = n < 0 ? rest : rest.slice(0, n);
        rest = n < 0 ? [] : rest.slice(n);
      }
      spreads.push(opening(run.head, key, byline, run.items.filter((it) => it.kind === 'subhead'), index, measure));
    }
    for (const it of rest) {
      if (it.kind === 'turn') { cur = null; continue; }
      if (it.kind === 'picture') {
        const fit = index.fits[it.path.toLowerCase()];
        if (fit) { cur = null; spreads.push({ type: 'plate', look, path: it.path, fit }); continue; }
        const aspect = aspectOf(it.path) || 1.5;
        const h = Math.min(colW / aspect, H - 2 * margin);
        const w = Math.min(colW, h * aspect);
        room(h);
        cur.pics.push({ x: colX() + (colW - w) / 2, y, w, h, path: it.path });
        y += h;
        if (it.caption.length) { y += 0.6 * S; setLines(it.caption, { face: 'body', size: 0.8 * S }, S); }
        after();
        continue;
      }
      if (it.kind === 'subhead') {
        const size = 1.9 * S;
        if (cur && y > top) y += L;
        setLines(it.runs, { face: 'display', size }, 0.96 * size);
      } else if (it.kind === 'quote') setLines(it.runs, { ...body, i: true }, L, 2 * S, 2 * S);
      else if (it.kind === 'item') setLines(it.runs, body, L, S, 0, it.mark);
      else setLines(it.runs, body, L);
      after();
    }
    cur = null;
  }

  const cover = index.hangs.cover ? { type: 'cover', look, file: index.hangs.cover } : null;
  if (spreads.length % 2 === 0) spreads.push({ type: 'text', look, lines: [], pics: [], blank: true });
  if (cover) spreads.unshift(cover);
  spreads.forEach((s, i) => { s.at = i; s.page = 2 * i; });
  const bind = binding(look, spreads.length, !!cover);
  return { look, spreads, bind, notes };
}

// opening sets a head's spread: its text at the opening size in the display face, centred and turned
// by tilt; the run's subheads listed under it; a title's byline at the foot of the right page.
function opening(head, key, byline, subs, index, measure) {
  const look = lookOf(index.own, index.scopes[key] || {});
  const [W, H] = look.page;
  const O = look.opening;
  const font = { face: 'display', size: O };
  const lines = wrap(head.runs, 2 * W - 2 * look.margin, font, measure);
  const step = 0.96 * O;
  const subLead = look.lead;
  const block = lines.length * step + (subs.length ? subLead + subs.length * subLead : 0);
  let y = (H - block) / 2;
  const set = [];
  for (const ln of lines) {
    set.push({ x: W - ln.width / 2, y: y + step * 0.8, font, segs: ln.segs, width: ln.width });
    y += step;
  }
  if (subs.length) y += subLead;
  for (const s of subs) {
    const w = measure(s.text, { face: 'body', size: look.size, i: true });
    set.push({ x: W - w / 2, y: y + subLead * 0.75, font: { face: 'body', size: look.size, i: true }, segs: [{ text: s.text }], width: w });
    y += subLead;
  }
  const foot = [];
  const colW = W - look.margin - look.gutter;
  for (const p of byline) for (const ln of wrap(p.runs, colW, { face: 'body', size: look.size }, measure)) foot.push(ln);
  let fy = H - look.margin - foot.length * look.lead;
  const bylines = foot.map((ln) => {
    const line = { x: W + look.gutter, y: fy + look.lead * 0.75, font: { face: 'body', size: look.size }, segs: ln.segs, width: ln.width };
    fy += look.lead;
    return line;
  });
  return {
    type: 'opening', look, name: key, head: head.text, kind: head.kind, hang: index.hangs[key] || null,
    subs: subs.map((s) => s.text), lines: set, byline: bylines, tilt: look.tilt,
  };
}
