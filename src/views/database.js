// The database view: SQLite files and Excel workbooks, drawn as the sheets the server reads from them.
import { h, fill, note } from '../core/dom.js';
import { cloudAs } from '../core/net.js';
import { originOf } from '../server.js';
import { sheetsView } from './sheet.js';
import { extOf } from '../core/util.js';

async function draw(el, entry) {
  const sheets = await cloudAs(originOf(entry), entry.file);
  if (!Array.isArray(sheets)) fill(el, note('This file could not be read.', 'bad'));
  // A database's first row names its columns; a workbook's is a row like any other.
  else fill(el, sheetsView(sheets, extOf(entry.name) !== 'xlsx'));
}

export default {
  name: 'database',
  glyph: 'data',
  ext: ['db', 'sqlite', 'sqlite3', 'xlsx'],
  read: 'lazy',
  async render(entry) {
    const el = h('div.database-view', { 'data-vasp-at': entry.path });
    await draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(() => draw(el, entry));
  },
};
