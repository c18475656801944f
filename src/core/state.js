// Location state: which place is open (`root`, its open answer) and which path in it is shown.
// Every change goes through commit, and listeners learn whether the location moved.
import { listeners, readJSON, store, stored } from './util.js';

let root = null;
let path = '';
let lastKey = null;
let moves = 0;
const told = listeners();

// The last place shown, from the previous visit.
const saved = readJSON(stored('state.json'), null);
export const last = saved && typeof saved === 'object' && saved.root
  ? { root: String(saved.root), path: typeof saved.path === 'string' ? saved.path : '' }
  : null;

export const state = {
  get root() { return root; },
  get path() { return path; },
  get key() { return (root ? root.key : '') + '\0' + path; },
  get moves() { return moves; },
};

// Roles the open place grants.
export const editable = () => !root || root.role === 'own' || root.role === 'edit';
export const inside = () => !root || ['own', 'edit', 'view'].includes(root.role);
export const outside = () => !!root && !!root.url && root.key !== '/explore' && !inside();
export const atAccount = () => !!root && !!root.account;
export const inProject = () => !!root && !root.account;

// onLocation(fn): fn(moved) after every refresh.
export const onLocation = (fn) => told.add(fn);

let saving = 0;
function refresh() {
  const key = state.key;
  const moved = key !== lastKey;
  if (moved) { lastKey = key; moves++; }
  told.tell(moved);
  clearTimeout(saving);
  saving = setTimeout(() => {
    store('state.json', JSON.stringify({ root: root ? root.key : null, path: root ? path : null }));
  }, 100);
}

// commit sets the root and/or path given and refreshes.
export function commit(next) {
  if ('root' in next) root = next.root;
  if ('path' in next) path = next.path || '';
  refresh();
}

// enter shows another path of the open place.
export const enter = (p) => commit({ path: p });

// moving raises the move counter and gives a test that holds while nothing else moved.
export function moving() {
  const mine = ++moves;
  return () => moves === mine;
}

// since gives such a test for the current count.
export function since() {
  const mine = moves;
  return () => moves === mine;
}
