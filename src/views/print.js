// Printing a view's pages through the browser: the pages are laid in a sheet set that only print
// shows, one a page at the given paper size, and the browser's print (or save as PDF) takes them.
import { h } from '../core/dom.js';

// printSheets lays out pages ({url} for a page in a frame, {node} for an element) and prints once
// every frame has loaded (or after 10 seconds). The set stays until unprint, so printing again
// or saving a PDF sees the same pages.
export async function printSheets(pages, { width, height, name = '' }, print = true) {
  unprint();
  const style = h('style', { text: `@page { size: ${width} ${height}; margin: 0; }\n` +
    `.print-sheet { width: ${width}; height: ${height}; }` });
  const loads = [];
  const sheets = pages.map((p) => {
    if (p.node) return h('div.print-sheet', p.node);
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
  if (print) window.print();
  return set;
}

// unprint takes the sheet set away.
export function unprint() {
  for (const s of document.querySelectorAll('.print-sheets')) s.remove();
  document.body.classList.remove('printing');
}
