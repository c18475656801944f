// Drop: files dropped on the window land in the folder shown, each under a free name.
import { state, editable } from './core/state.js';
import { cloudList, cloudPut, refreshAt } from './core/net.js';
import { join } from './core/util.js';
import { folderOf } from './tree.js';
import { freeName, say } from './make.js';

// land writes files into the folder shown; it answers the paths they landed at.
export async function land(files) {
  if (!state.root || !state.root.url || !editable()) return [];
  const base = state.root.url;
  const dir = folderOf(state.path);
  const rows = [...await cloudList(base, dir).catch(() => [])];
  const landed = [];
  for (const f of files) {
    const name = freeName(rows, f.name || 'pasted');
    rows.push({ name });
    const res = await cloudPut(base, join(dir, name), f);
    if (res && res.ok) landed.push(join(dir, name));
    else say('Could not keep ' + name + '.');
  }
  await refreshAt(base, dir);
  return landed;
}

export function installDrop() {
  let depth = 0;
  const hasFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes('Files');
  window.addEventListener('dragenter', (e) => { if (hasFiles(e)) { depth++; document.body.classList.add('dropping'); } });
  window.addEventListener('dragleave', () => { if (--depth <= 0) { depth = 0; document.body.classList.remove('dropping'); } });
  window.addEventListener('dragover', (e) => { if (hasFiles(e)) e.preventDefault(); });
  window.addEventListener('drop', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    depth = 0;
    document.body.classList.remove('dropping');
    land([...e.dataTransfer.files]);
  });
}
