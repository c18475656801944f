// Opening a place: a key (a place line, or an absolute folder of this machine) becomes the root.
import { state, commit, moving } from './core/state.js';
import { knock } from './core/net.js';
import { me } from './token.js';
import { store } from './core/util.js';

export const door = { key: null, path: '' };

// Answers asked for before the client finished loading, taken once by the first walk-in.
export const early = new Map();

async function walkIn(key, path) {
  const fresh = moving();
  const asked = early.get(key);
  early.delete(key);
  const card = await (asked || knock(key, true));
  if (!fresh()) return 'stale';
  if (!card) return null;
  if (card.worded) {
    door.key = key;
    door.path = path;
    const word = window.prompt('The word for ' + key + ':');
    if (word == null) return 'worded';
    store('vasp_word ' + key.split('@')[0], word);
    return walkIn(key, path);
  }
  door.key = null;
  // A folder of this machine is known by the folder it was opened from.
  const root = key.startsWith('/') ? { ...card, key, placeKey: card.key } : card;
  commit({ root, path: path || '' });
  return 'open';
}

// openKey opens key at path; true only when a place opened and is now shown.
export async function openKey(key, path = '') {
  const home = key === '@' || (me.username && key === '@' + me.username);
  if (home) { key = me.username ? '@' + me.username : '@'; path = ''; }
  const got = await walkIn(key, path);
  if (got === 'open') return true;
  if (got === 'stale' || got === 'worded') return false;
  if (home) commit({ root: null, path: '' });
  else if (!key.startsWith('@') && key !== '/explore' && !key.startsWith('/')) return openKey('@');
  return false;
}

export const isLocal = () => !!state.root && String(state.root.key).startsWith('/');
