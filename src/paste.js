// Paste: files (a copied picture, say) pasted outside a text field land in the folder shown.
import { land } from './drop.js';

export function installPaste() {
  document.addEventListener('paste', (e) => {
    const t = e.target;
    if (t && (t.isContentEditable || /^(INPUT|TEXTAREA)$/.test(t.tagName))) return;
    const files = [...(e.clipboardData ? e.clipboardData.files : [])];
    if (!files.length) return;
    e.preventDefault();
    const stamp = new Date().toISOString().slice(0, 19).replace(/[T:]/g, '-');
    land(files.map((f) => (f.name && f.name !== 'image.png' ? f : new File([f], 'pasted ' + stamp + '.' + (f.type.split('/')[1] || 'bin'), { type: f.type }))));
  });
}
