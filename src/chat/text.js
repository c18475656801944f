// A message's text drawn as Markdown: blocks and inline marks only, every character set as text, so
// whatever a chat file holds never becomes markup. Pictures are shown as links, not fetched.
import { mdBlocks, inline } from '../core/md.js';

function lines(el, text) {
  text.split('\n').forEach((l, i) => {
    if (i) el.append(document.createElement('br'));
    inline(el, l);
  });
}

// said draws text into a new element.
export function said(text) {
  const box = document.createElement('div');
  box.className = 'said';
  for (const n of mdBlocks(String(text ?? ''))) {
    let el;
    if (n.name === 'pre' || n.name === 'head') {
      el = document.createElement('pre');
      el.textContent = n.text;
    } else if (n.name === 'ul' || n.name === 'ol') {
      el = document.createElement(n.name);
      for (const k of n.kids) {
        const li = document.createElement('li');
        inline(li, k.text);
        el.append(li);
      }
    } else if (n.name === 'hr') {
      el = document.createElement('hr');
    } else {
      el = document.createElement(/^h\d$/.test(n.name) ? 'p' : n.name);
      if (n.name !== 'p' && n.name !== 'blockquote') el.className = 'strong';
      lines(el, n.text);
    }
    box.append(el);
  }
  for (const img of box.querySelectorAll('img')) {
    const a = document.createElement('a');
    a.href = img.getAttribute('src');
    a.target = '_blank';
    a.rel = 'noopener';
    a.textContent = img.alt || a.href;
    img.replaceWith(a);
  }
  return box;
}
