// Watching: the live stream follows the open place, and shown files and folders learn when what they
// draw changed (from the stream, or from drafts).
import { state, onLocation } from './state.js';
import { watchTree, onTreeEvent, onListing, cloudFile } from './net.js';
import { listeners } from './util.js';
import { onDrafts } from '../drafts.js';

const history = listeners();

export function installWatch() {
  const follow = () => watchTree(state.root && state.root.url ? state.root.url : '');
  follow();
  onLocation(follow);
}

// onHistory(fn): fn on "git" and "reset" events.
onTreeEvent((msg) => { if (msg.type === 'git' || msg.type === 'reset') history.tell(msg); });
export const onHistory = (fn) => history.add(fn);

// onTreeChange(fn, under): fn(paths) when a draft under `under` changes, fn() when the listing of
// `under` changed or was dropped, and fn() on "reset".
export function onTreeChange(fn, under = '') {
  const base = state.root && state.root.url;
  const offs = [
    onDrafts((paths) => {
      if (!paths) return fn();
      const mine = paths.filter((p) => !under || p === under || p.startsWith(under + '/'));
      if (mine.length) fn(mine);
    }),
    onTreeEvent((msg) => { if (msg.type === 'reset') fn(); }),
  ];
  if (base) offs.push(onListing(base, under, () => fn()));
  return () => offs.forEach((off) => off());
}

// ctxFor makes the live part of a draw context for a shown file of base.
export function ctxFor(base, entry, shown) {
  const cleanups = [];
  const ctx = {
    thumb: false,
    onCleanup: (fn) => cleanups.push(fn),
    cleanup: () => { for (const fn of cleanups.splice(0)) { try { fn(); } catch {} } },
  };
  if (!entry.file) return ctx;
  // update(fn): the shown file itself changed on the server.
  ctx.update = (fn) => {
    cleanups.push(onTreeEvent(async (msg) => {
      if (msg.type !== 'tree' || !Array.isArray(msg.paths) || !msg.paths.includes(entry.file)) return;
      if (typeof shown.content !== 'string') return fn();
      let text;
      try { text = await cloudFile(base, entry.file, true); } catch { return; }
      if (text === shown.content) return;
      shown.content = text;
      fn(text);
    }));
  };
  // assets(fn): anything else of the place changed.
  ctx.assets = (fn) => {
    cleanups.push(onTreeEvent((msg) => {
      if (msg.type !== 'tree') return;
      const paths = Array.isArray(msg.paths) ? msg.paths : [];
      if (!paths.length || paths.some((p) => p !== entry.file)) fn(paths);
    }));
  };
  return ctx;
}
