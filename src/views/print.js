// Printing a view's pages through the browser: the pages are laid in a sheet set that only print
// shows, one a page at the given paper size, and the browser's print (or save as PDF) takes them.
import { h } from '../core/dom.js';

// printSheets lays out pages ({url} for a page in a frame, {node} for an element, either with its
// own size in millimetres) and prints once every frame has loaded (or after 10 seconds). The set
// stays until unprint, so printing again or saving a PDF sees the same pages.
export async function printSheets(pages, { width, height, name = '' }, print = true) {
  unprint();
  // A page with its own size (a book's cover wrap) prints on a named page of that size.
  const sizes = new Map();
  let rules = `@page { size: ${width} ${height}; margin: 0; }\n.print-sheet { width: ${width}; height: ${height}; }\n`;
  for (const p of pages) {
    if (!p.size) continue;
    const key = p.size.map((v) => +v.toFixed(3)).join('x');
    if (sizes.has(key)) continue;
    const sheet = 'sheet' + sizes.size;
    sizes.set(key, sheet);
    rules += `@page ${sheet} { size: ${p.size[0].toFixed(3)}mm ${p.size[1].toFixed(3)}mm; margin: 0; }\n` +
      `.print-sheet.${sheet} { page: ${sheet}; width: ${p.size[0].toFixed(3)}mm; height: ${p.size[1].toFixed(3)}mm; }\n`;
  }
  const style = h('style', { text: rules });
  const loads = [];
  const sheets = pages.map((p) => {
    const cls = p.size ? '.' + sizes.get(p.size.map((v) => +v.toFixed(3)).join('x')) : '';
    if (p.node) return h('div.print-sheet' + cls, p.node);
    const f = h('iframe.print-frame', { title: name, src: p.url });
    loads.push(new Promise((ok) => { f.addEventListener('load', ok, { once: true }); setTimeout(ok, 10000); }));
    return h('div.print-sheet', f);
  });
  const set = h('div.print-sheets', { 'data-name': name }, style, sheets);
  document.body.append(set);
  document.body.classList.add('printing');
  await Promise.all(loads);
  if (document.fonts) await document.fonts.ready;
  set.dataset.ready = '';
  if (print) {
    // The browser names a saved PDF after the document's title.
    const title = document.title;
    if (name) document.title = name;
    window.print();
    document.title = title;
  }
  return set;
}

// unprint takes the sheet set away.
export function unprint() {
  for (const s of document.querySelectorAll('.print-sheets')) s.remove();
  document.body.classList.remove('printing');
}
