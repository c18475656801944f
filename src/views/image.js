// The image view: the picture fitted to the stage, with pan and zoom (wheel or +/-, drag to pan,
// 0 to fit again).
import { h } from '../core/dom.js';
import { source } from './kit.js';
import { originOf } from '../server.js';
import { note } from '../core/dom.js';
import { recorder } from '../core/record.js';

export default {
  name: 'image',
  glyph: 'image',
  ext: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico'],
  read: 'lazy',
  blank: '',
  render(entry) {
    const src = source('/' + entry.file, originOf(entry), entry.file) + (entry.id ? '?v=' + encodeURIComponent(entry.id) : '');
    const img = h('img.picture', { src, alt: entry.name, draggable: 'false' });
    const box = h('div.image-view', { 'data-vasp-at': entry.path, tabindex: 0 }, img);
    if (!entry.size) {
      const empty = h('div.image-view.empty', { 'data-vasp-at': entry.path }, note('An empty picture.'));
      empty.append(recorder(originOf(entry), entry.file, 'still', () => { entry.size = 1; empty.replaceWith(this.render(entry)); }));
      return empty;
    }
    // A picture the browser cannot decode says so in its place.
    img.addEventListener('error', () => img.replaceWith(note('This picture could not be read.', 'bad')));
    let zoom = 1;
    let x = 0;
    let y = 0;
    const place = () => { img.style.transform = `translate(${x}px, ${y}px) scale(${zoom})`; };
    box.addEventListener('wheel', (e) => {
      e.preventDefault();
      zoom = Math.min(32, Math.max(0.1, zoom * Math.exp(-e.deltaY / 300)));
      place();
    }, { passive: false });
    box.addEventListener('keydown', (e) => {
      if (e.key === '+' || e.key === '=') zoom *= 1.25;
      else if (e.key === '-') zoom /= 1.25;
      else if (e.key === '0') { zoom = 1; x = 0; y = 0; }
      else return;
      e.preventDefault();
      place();
    });
    box.addEventListener('pointerdown', (e) => {
      const sx = e.clientX - x;
      const sy = e.clientY - y;
      box.setPointerCapture(e.pointerId);
      const move = (m) => { x = m.clientX - sx; y = m.clientY - sy; place(); };
      box.addEventListener('pointermove', move);
      box.addEventListener('pointerup', () => box.removeEventListener('pointermove', move), { once: true });
    });
    return box;
  },
  upgrade(el, entry, ctx) {
    // A picture rewritten on disk shows its new bytes.
    if (ctx.update) ctx.update(() => {
      const img = el.querySelector('img');
      if (img) img.src = img.src.replace(/\?v=.*$/, '') + '?v=' + Date.now();
    });
  },
};
