// The page view: HTML files, drawn in a frame at their place address. Links inside the place are
// followed as the place's own paths; the frame reloads when other files of the place change.
import { h } from '../core/dom.js';
import { frame, placePath, hand } from './kit.js';
import { foreign, pageDoc, originOf } from '../server.js';
import { enter } from '../core/state.js';

export default {
  name: 'page',
  glyph: 'code-html',
  ext: ['html', 'htm'],
  read: 'text',
  unit: 'elements',
  blank: '<!doctype html>\n<html>\n<head>\n</head>\n<body>\n</body>\n</html>\n',
  render(entry) {
    const f = frame(foreign(entry));
    f.title = entry.name;
    const box = h('div.page-view', { 'data-vasp-at': entry.path }, f);
    box.doc = pageDoc(f, entry, () => entry.content || '');
    return box;
  },
  upgrade(el, entry, ctx) {
    const f = el.querySelector('iframe');
    const base = originOf(entry);
    // Navigation inside the place becomes the place's own path, so the address bar follows.
    f.addEventListener('load', () => {
      let href;
      try { href = f.contentWindow.location.href; } catch { return; }
      const p = placePath(href, base);
      if (p != null && p !== entry.path && p !== entry.file && !entry.index) enter(p);
    });
    // Clicking into the page hands it the stage: its sounds, cameras and full screen may start.
    const handed = () => { if (document.activeElement === f) hand(el, true); };
    window.addEventListener('blur', handed);
    ctx.onCleanup(() => { window.removeEventListener('blur', handed); hand(el, false); });
    const again = () => el.doc.reload();
    if (ctx.update) ctx.update(again);
    if (ctx.assets) ctx.assets(again);
    ctx.onCleanup(() => el.doc.dispose());
  },
};
