// The view of a place's .vasp/visits: one day a line ("DAY N people M pages"), each followed by its
// pages indented, most visited first; drawn as days with bars for their pages.
import { h } from '../core/dom.js';
import './look.js';

// visitDays reads the text into days {day, people, pages: [[page, count]]}.
export function visitDays(text) {
  const days = [];
  for (const line of text.split('\n')) {
    const d = /^(\S+) (\d+) people (\d+) pages$/.exec(line);
    if (d) { days.push({ day: d[1], people: +d[2], views: +d[3], pages: [] }); continue; }
    const p = /^ {2}(.*) (\d+)$/.exec(line);
    if (p && days.length) days.at(-1).pages.push([p[1], +p[2]]);
  }
  return days;
}

function draw(text) {
  const days = visitDays(text);
  if (!days.length) return h('p.note', { text: 'No visits yet.' });
  return h('div.visit-days', days.map((d) => {
    const top = Math.max(1, ...d.pages.map((p) => p[1]));
    return h('section.visit-day',
      h('h3', { text: d.day + ' — ' + d.people + ' people, ' + d.views + ' pages' }),
      h('ul.visit-pages', d.pages.map(([page, n]) => h('li', h('span.visit-bar', { style: { width: (100 * n / top) + '%' } }),
        h('span.visit-page', { text: page }), h('span.visit-count', { text: String(n) })))));
  }));
}

export default {
  name: 'visits',
  glyph: 'people',
  ext: [],
  read: 'text',
  render(entry) {
    return h('div.lines-view.visits-view', { 'data-vasp-at': entry.path }, h('h2', { text: 'visits' }), draw(entry.content ?? ''));
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update((text) => { if (text != null) el.lastChild.replaceWith(draw(text)); });
  },
};
