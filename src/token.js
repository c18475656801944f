// Sign-in as the rest of the client sees it: the stored token and name, and who that is. `me` is
// asked again whenever the window gets focus, and sign-in listeners hear when it changed.
import { stored, store, listeners } from './core/util.js';
import { knock, forgetAll } from './core/net.js';

const told = listeners();
export const me = { username: '', place: '' };
export const signedIn = () => !!me.username;
// onSignIn(fn): fn(true) after signing in or when `me` changed, fn(false) after signing out.
export const onSignIn = (fn) => told.add(fn);

const MEMBERS = ['name', 'admin', 'email', 'storage', 'plan'];

// A card names its owner for anyone who may see it; only the owner's own token brings the account's
// `me` record, so a token the cloud no longer takes signs nobody in.
function become(card) {
  const next = card && card.owner && card.me
    ? { username: card.owner, place: card.url || '', ...Object.fromEntries(MEMBERS.map((k) => [k, card.me ? card.me[k] : undefined])) }
    : { username: '', place: '' };
  const was = JSON.stringify(me);
  for (const k of Object.keys(me)) delete me[k];
  Object.assign(me, next);
  if (next.username) store('vasp_name', next.username);
  return was !== JSON.stringify(me);
}

// reloadMe asks who the stored token belongs to (nobody without one); true when that changed.
export async function reloadMe() {
  if (!stored('vasp_token')) return become(null);
  const name = stored('vasp_name');
  const card = await knock('@' + (name || ''), true);
  // A page that cannot reach the server keeps who it was.
  if (card == null && me.username) return false;
  return become(card && !card.worded ? card : null);
}

export const meReady = reloadMe().then(() => me);

// signInWith stores a fresh token and name, forgets every cached answer and tells the listeners.
export async function signInWith(token, name) {
  store('vasp_token', token);
  store('vasp_name', name);
  forgetAll();
  await reloadMe();
  if (!me.username) Object.assign(me, { username: name, place: '' });
  told.tell(true);
}

export function signOut() {
  store('vasp_token', null);
  store('vasp_name', null);
  become(null);
  forgetAll();
  told.tell(false);
}

let asking = false;
if (typeof window !== 'undefined') {
  window.addEventListener('focus', async () => {
    if (asking || !stored('vasp_token')) return;
    asking = true;
    try {
      if (await reloadMe()) told.tell(!!me.username);
    } finally {
      asking = false;
    }
  });
}
