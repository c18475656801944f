// Sign-in as the rest of the client sees it: the stored token and name, and who that is.
import { stored, store, listeners } from './core/util.js';
import { knock, forgetAll } from './core/net.js';

const told = listeners();
export const me = { username: '', place: '' };
export const signedIn = () => !!me.username;
export const onSignIn = (fn) => told.add(fn);

// meReady: who the stored token belongs to (nobody without one).
export const meReady = (async () => {
  if (!stored('vasp_token')) return me;
  const name = stored('vasp_name');
  const card = await knock('@' + (name || ''), true);
  if (card && card.owner) {
    store('vasp_name', card.owner);
    Object.assign(me, { username: card.owner, place: card.url }, card.me || {});
  }
  return me;
})();

export function signOut() {
  store('vasp_token', null);
  store('vasp_name', null);
  me.username = '';
  me.place = '';
  forgetAll();
  told.tell(false);
}
