// Page addresses: where an entry's page lives, and whether it comes from another place.
import { state, editable } from './core/state.js';
import { encPath } from './core/util.js';

export const originOf = (entry) => (entry && entry.origin) || (state.root && state.root.url) || '';
export const ownRoot = (entry) => originOf(entry) === ((state.root && state.root.url) || '');

// placeUrl: the URL a page entry is served at; a folder's front page is addressed as the folder.
export function placeUrl(entry) {
  const origin = originOf(entry);
  if (!origin || !(entry.path != null || entry.origin)) return '';
  let p = entry.file || entry.path || '';
  if (p === 'index.html') p = '';
  else if (p.endsWith('/index.html')) p = p.slice(0, -'index.html'.length);
  return origin + '/' + encPath(p);
}

// foreign pages come from another place, or the open place is not the user's to edit; they are
// framed with scripts only.
export const foreign = (entry) => !ownRoot(entry) || !editable();

// pageDoc keeps a frame showing an entry's page: reload() shows it afresh, dispose() lets go.
export function pageDoc(frame, entry, text) {
  const url = placeUrl(entry);
  let blobUrl = null;
  const show = () => {
    if (url) {
      try { frame.contentWindow.location.reload(); return; } catch {}
      frame.src = url + (url.includes('?') ? '&' : '?') + 'v=' + Date.now();
      return;
    }
    if (blobUrl) URL.revokeObjectURL(blobUrl);
    blobUrl = URL.createObjectURL(new Blob([text()], { type: 'text/html' }));
    frame.src = blobUrl;
  };
  if (url) frame.src = url;
  else show();
  return { reload: show, dispose: () => { if (blobUrl) URL.revokeObjectURL(blobUrl); } };
}

// installServer registers the shell worker, outside the desktop shell only.
export function installServer() {
  if (window.desktop || !('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch((e) => console.warn('shell worker:', e));
}
