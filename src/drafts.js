// Drafts: edits not yet saved, kept per place and path for the page's life, so a redraw, a "reset"
// or walking away and back loses nothing; leaving the page with one asks first.
import { listeners } from './core/util.js';

const drafts = new Map();
const told = listeners();

const k = (base, path) => base + '\0' + path;

// onDrafts(fn): fn(paths) when drafts of those paths changed.
export const onDrafts = (fn) => told.add(fn);

export const draftOf = (base, path) => drafts.get(k(base, path));

// keepDraft remembers text as the draft of path, with the version tag it was started from.
export function keepDraft(base, path, text, tag) {
  const was = drafts.get(k(base, path));
  drafts.set(k(base, path), { text, tag: was ? was.tag : tag, failed: was ? was.failed : false });
  if (!was) told.tell([path]);
}

export function markFailed(base, path, failed) {
  const d = drafts.get(k(base, path));
  if (d) d.failed = failed;
}

export function dropDraft(base, path) {
  if (drafts.delete(k(base, path))) told.tell([path]);
}

// moveDrafts carries drafts from one path (and below) to another, as a move on the server did.
export function moveDrafts(base, from, to) {
  for (const [key, d] of [...drafts]) {
    const [b, p] = key.split('\0');
    if (b !== base) continue;
    if (p === from || p.startsWith(from + '/')) {
      drafts.delete(key);
      drafts.set(k(base, to + p.slice(from.length)), d);
      told.tell([p, to + p.slice(from.length)]);
    }
  }
}

export const unsaved = () => drafts.size;
