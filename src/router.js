// The router: the address bar follows what is shown, and an address typed, linked, reloaded or
// gone back to opens the same place and path again. A folder of this machine is addressed as
// "/PATH?open=FOLDER", any other place as "/OWNER/NAME/PATH".
import { state, last, onLocation, enter, inProject } from './core/state.js';
import { stored } from './core/util.js';
import { openKey, door } from './nav.js';
import { me, onSignIn } from './token.js';

// The chat in focus, and how a chat is opened, come from the chat view when it is installed; it
// calls onFocus when another chat comes into focus, so the address follows.
export const chats = { focused: null, open: null, refresh: null, onFocus: () => {} };

const segs = (p) => p.split('/').map((s) => encodeURIComponent(s)).join('/');

// here: the address of what is shown, encoded.
export function here() {
  if (door.key) return '/' + (door.key.startsWith('/') ? '?open=' + encodeURIComponent(door.key) : segs(door.key) + (door.path ? '/' + segs(door.path) : ''));
  const root = state.root;
  if (inProject()) {
    const chat = chats.focused != null ? 'chat=' + encodeURIComponent(chats.focused) : '';
    if (String(root.key).startsWith('/')) {
      return '/' + (state.path ? segs(state.path) : '') + '?open=' + encodeURIComponent(root.key) + (chat ? '&' + chat : '');
    }
    return '/' + segs(root.key) + (state.path ? '/' + segs(state.path) : '') + (chat ? '?' + chat : '');
  }
  if (!me.username) return '/';
  if (root && root.key === '/explore') return '/explore';
  return '/' + encodeURIComponent((root && root.owner) || me.username);
}

// linkTo: the address of another path of the open place, for links that open in a new tab too.
export function linkTo(path) {
  const root = state.root;
  if (!root || !inProject()) return '#';
  if (String(root.key).startsWith('/')) return '/' + (path ? segs(path) : '') + '?open=' + encodeURIComponent(root.key);
  return '/' + segs(root.key) + (path ? '/' + segs(path) : '');
}

// parseAddress reads an address: what to open (key and path) and which chat.
export function parseAddress(pathname, search, { desktop = false, lastPlace = null } = {}) {
  const q = new URLSearchParams(search);
  const chat = q.get('chat');
  let p;
  try { p = decodeURIComponent(pathname); } catch { p = pathname; }
  const rest = p.replace(/^\/+/, '').replace(/\/+$/, '');
  const open = q.get('open');
  if (open) return { key: open, path: rest, chat };
  if (!rest && desktop && lastPlace) return { key: lastPlace.root, path: lastPlace.path, chat };
  if (rest === 'explore') return { key: '/explore', path: '', chat };
  const [owner, name, ...more] = rest.split('/');
  if (owner && name) return { key: owner + '/' + name, path: more.join('/'), chat };
  if (owner) return { key: '@' + owner, path: '', chat };
  return { key: '@', path: '', chat };
}

let turn = 0;
async function apply(pathname = location.pathname, search = location.search) {
  const mine = ++turn;
  try {
    const a = parseAddress(pathname, search, { desktop: !!window.desktop, lastPlace: last });
    if (state.root && a.key === state.root.key) enter(a.path);
    else await openKey(a.key, a.path);
    if (a.chat != null && mine === turn && chats.focused !== a.chat && chats.open) {
      if (chats.refresh) await chats.refresh();
      if (mine === turn) chats.open(a.chat);
    }
  } catch (e) {
    console.warn('route:', e);
  }
}

// inStep brings the address bar in step: a new entry when the location moved, else a replacement.
function inStep(moved) {
  const want = here();
  if (want === location.pathname + location.search) return;
  if (moved) history.pushState(null, '', want);
  else history.replaceState(null, '', want);
}

export async function installRouter() {
  chats.onFocus = () => inStep(false);
  let landing = stored('vasp_token') ? null : location.pathname + location.search;
  onLocation((moved) => inStep(moved));
  window.addEventListener('popstate', () => apply());
  onSignIn((on) => {
    if (!on) { openKey('@'); return; }
    if (landing) { const [p, s] = landing.split('?'); landing = null; apply(p, s ? '?' + s : ''); }
    else inStep(false);
  });
  await apply();
}
