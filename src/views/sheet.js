// Drawing a sheet (a name and rows of strings) as a table whose rows appear as they scroll into view,
// so a sheet of fifty thousand rows shows its first rows at once.
import { h, fill } from '../core/dom.js';
import './look.js';

const STEP = 200;

// sheetTable draws rows (the first one is the head when head is true).
export function sheetTable(sheet, head = true) {
  const rows = sheet.rows || [];
  const width = rows.reduce((m, r) => Math.max(m, r.length), 0);
  const cells = (r, tag) => Array.from({ length: width }, (_, i) => h(tag, { text: r[i] ?? '' }));
  const body = h('tbody');
  const table = h('table.sheet',
    head && rows.length ? h('thead', h('tr', cells(rows[0], 'th'))) : null, body);
  let next = head ? 1 : 0;
  const more = () => {
    const end = Math.min(rows.length, next + STEP);
    const frag = document.createDocumentFragment();
    for (; next < end; next++) frag.append(h('tr', cells(rows[next], 'td')));
    body.append(frag);
    if (next >= rows.length) tail.remove();
  };
  const tail = h('div.sheet-tail', { text: '' });
  const box = h('div.sheet-box', table, tail);
  // Observing afresh after each batch asks again whether the end is still in sight.
  new IntersectionObserver((seen, o) => {
    if (!seen.some((s) => s.isIntersecting)) return;
    more();
    o.unobserve(tail);
    if (next < rows.length) o.observe(tail);
  }, { rootMargin: '1000px' }).observe(tail);
  more();
  return box;
}

// sheetsView draws several sheets with a tab for each; head says whether first rows are column names.
export function sheetsView(sheets, head = true) {
  if (!sheets.length) return h('p.note', { role: 'status', text: 'No tables could be read from this file.' });
  const shown = h('div.sheet-shown');
  const tabs = sheets.map((s, i) => h('button.tab.quiet', { type: 'button', onclick: () => pick(i) }, s.name || 'Sheet ' + (i + 1)));
  const pick = (i) => {
    tabs.forEach((t, j) => t.setAttribute('aria-pressed', String(i === j)));
    fill(shown, sheetTable(sheets[i], head));
  };
  pick(0);
  return h('div.sheets', sheets.length > 1 ? h('div.sheet-tabs', { role: 'tablist' }, tabs) : null, shown);
}
