// A book's index: the look (trim, margins, type, colours, paper and boards) of the book and of single
// spreads, the pictures and pages hung on heads and the cover, and how plates sit. Nothing here
// touches the page.

const MARKS = /^[✓✔✗×•·\s]+/u;

// nameKey: how names are matched: lower case, emphasis removed, leading check or bullet marks stripped.
export const nameKey = (s) => s.replace(/[*_`]/g, '').replace(MARKS, '').trim().toLowerCase();

const round = (v) => Math.round(v * 100) / 100;
const num = (s) => (/^-?\d+(\.\d+)?$/.test(s) ? Number(s) : null);

// Each of the book's own names: how its value reads (null when it does not) and what to say then.
const OWN = {
  page: [(v) => { const m = /^(\d+(?:\.\d+)?)x(\d+(?:\.\d+)?)$/i.exec(v); return m && +m[1] > 0 && +m[2] > 0 ? [+m[1], +m[2]] : null; }, 'page wants WIDTHxHEIGHT in millimetres, like 151x216'],
  margin: [num, 'margin wants millimetres'],
  gutter: [num, 'gutter wants millimetres'],
  bleed: [num, 'bleed wants millimetres'],
  size: [(v) => { const m = /^(\d+(?:\.\d+)?)(?:\/(\d+(?:\.\d+)?))?$/.exec(v); return m && +m[1] > 0 ? { size: +m[1], lead: m[2] ? +m[2] : null } : null; }, 'size wants SIZE or SIZE/LEAD in millimetres'],
  opening: [num, 'opening wants millimetres'],
  body: [(v) => v, ''],
  display: [(v) => v, ''],
  tilt: [num, 'tilt wants degrees'],
  paper: [(v) => v, ''],
  ink: [(v) => v, ''],
  sheet: [num, 'sheet wants millimetres'],
  board: [num, 'board wants millimetres'],
};

// readIndex reads index.book: {own, scopes, hangs, fits, notes}. own and each scope hold the values
// set on their lines; notes name the lines whose values could not be read.
export function readIndex(text) {
  const own = {};
  const scopes = {};
  const hangs = {};
  const fits = {};
  const notes = [];
  const lines = (text || '').replace(/\r/g, '').split('\n');
  const indented = (l) => /^\s/.test(l);
  let scope = null;
  lines.forEach((raw, i) => {
    if (!raw.trim()) return;
    const line = raw.trim();
    if (!indented(raw)) {
      scope = null;
      const next = lines.slice(i + 1).find((l) => l.trim());
      if (next && indented(next)) { scope = nameKey(line); scopes[scope] = scopes[scope] || {}; return; }
    }
    const cut = line.lastIndexOf(' ');
    if (cut < 0) return;
    const name = line.slice(0, cut).trim();
    const value = line.slice(cut + 1);
    const key = nameKey(name);
    const into = scope ? scopes[scope] : own;
    if (OWN[key]) {
      const [read, why] = OWN[key];
      const v = read(value);
      if (v == null) notes.push({ line: i + 1, why });
      else into[key] = v;
      return;
    }
    if (scope) return;
    if (value === 'bleed' || value === 'spread') fits[name.toLowerCase()] = value;
    else hangs[key] = value;
  });
  return { own, scopes, hangs, fits, notes };
}

// lookOf fills in a look from the values set: the book's own (base) with a spread's (over) on top.
export function lookOf(base, over = {}) {
  const set = { ...base, ...over };
  const [W, H] = set.page || [151, 216];
  const margin = round(set.margin ?? W / 10);
  let gutter = set.gutter ?? margin;
  if (over.margin != null && over.gutter == null) gutter = over.margin;
  const sized = set.size || { size: W / 44, lead: null };
  let size = round(sized.size);
  let lead = sized.lead;
  if (over.size && over.size.lead == null) lead = null;
  lead = round(lead ?? size * 1.45);
  return {
    page: [W, H],
    margin,
    gutter: round(gutter),
    bleed: set.bleed ?? 3,
    size,
    lead,
    opening: round(set.opening ?? W / 3.2),
    body: set.body || null,
    display: set.display || null,
    tilt: set.tilt ?? 0,
    paper: set.paper || '#fff',
    ink: set.ink || '#111',
    sheet: set.sheet ?? 0.1,
    board: set.board ?? 0,
  };
}

// binding: leaves, cover, thickness, square and spine from the spreads (cover wrap counted when first).
export function binding(look, count, withCover) {
  const leaves = count + (withCover ? 0 : 1);
  const cover = look.board || look.sheet;
  const kind = look.board >= 1 ? 'cased' : 2 * (leaves - 2) <= 64 ? 'stapled' : 'glued';
  const thick = round((leaves - 2) * look.sheet + 2 * cover);
  const square = kind === 'cased' ? round(look.page[0] / 50) : 0;
  const spine = kind === 'stapled' ? 0 : thick;
  const hand = { cased: [0.4, 0.6], stapled: [0.15, 0.3], glued: [0.5, 0.5] }[kind];
  return { leaves, cover, kind, thick, square, spine, pinch: hand[0], rise: hand[1] };
}
