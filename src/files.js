// File entries: what a view draws, made from a folder row and read with the content its view needs.
import { state, atAccount } from './core/state.js';
import { cloudList, cloudFile } from './core/net.js';
import { baseName, parentOf, join, megabytes } from './core/util.js';
import { viewFor, faceOf, folder, members, domains, visits } from './views/registry.js';
import { draftOf } from './drafts.js';

export const TOO_BIG = 20000000;

// asEntry turns a row of folder dir into an entry.
export function asEntry(row, dir, origin) {
  const path = join(dir, row.name);
  const e = { name: row.name, path, file: row.dir ? '' : path, id: row.id, size: row.size, diff: row.diff,
    cover: row.cover, here: row.here, origin, row, folder: !!row.dir, index: false };
  if (row.key) return { ...e, folder: true, view: folder };
  if (row.dir) {
    const face = faceOf(row.cover);
    if (face) return { ...e, index: true, file: path + '/' + face.name, view: face.view };
    return { ...e, view: folder };
  }
  if (dir === '.vasp' && row.name === 'members') return { ...e, view: members };
  if (dir === '.vasp' && row.name === 'domains') return { ...e, view: domains };
  if (dir === '.vasp' && row.name === 'visits') return { ...e, view: visits };
  return { ...e, view: viewFor(row.name, row.view) };
}

// The entry of the top of a place.
function topEntry(origin) {
  return { name: (state.root && state.root.name) || '', path: '', file: '', folder: true, index: false, origin, view: folder };
}

// readEntry reads what the view of path needs; null when there is no such file.
export async function readEntry(path, origin) {
  const base = origin || (state.root && state.root.url);
  if (!base) return null;
  let entry;
  if (!path) entry = topEntry(origin);
  else {
    const rows = await cloudList(base, parentOf(path));
    const row = rows.find((r) => r.name === baseName(path));
    if (!row) return null;
    entry = asEntry(row, parentOf(path), origin);
    if (atAccount() && !parentOf(path)) return entry;
  }
  if (entry.folder && !entry.index) return entry;
  const draft = draftOf(base, entry.file);
  if (draft) return { ...entry, content: draft.text };
  const view = entry.view;
  if (view.read === 'lazy') return entry;
  const size = entry.index ? ((entry.cover && entry.cover[0] && entry.cover[0].size) || 0) : entry.size || 0;
  if (size > TOO_BIG) return { ...entry, tooBig: true, size };
  let content;
  try {
    content = await cloudFile(base, entry.file, view.read !== 'binary');
  } catch (err) {
    if (entry.index) return { ...entry, content: typeof view.blank === 'object' ? view.blank.index : '' };
    throw err;
  }
  if (!view.read && typeof content === 'string' && content.includes('\0')) return entry;
  return { ...entry, content };
}

// tooBigText is the line a file too large to draw shows.
export const tooBigText = (entry) => entry.name + ' — ' + megabytes(entry.size) + ' MB, too large to preview';
