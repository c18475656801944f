// The rows of the open place: listing folders of the open place and finding a path's row.
import { state } from './core/state.js';
import { cloudList, known } from './core/net.js';
import { baseName, parentOf } from './core/util.js';

// rowsAt lists a folder of the open place ([] without one).
export async function rowsAt(folder) {
  if (!state.root || !state.root.url) return [];
  return cloudList(state.root.url, folder);
}

// rowOf finds the row of path from what is cached (undefined when not known yet).
export function rowOf(path) {
  if (!state.root || !path) return undefined;
  const rows = known(state.root.url, parentOf(path));
  return rows && rows.find((r) => r.name === baseName(path));
}

// folderOf is the folder shown around path: the path itself when it is a folder, else its parent.
export function folderOf(path) {
  const row = rowOf(path);
  if (!path || (row && row.dir)) return path;
  return parentOf(path);
}
