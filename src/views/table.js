// The table view: CSV, TSV and PSV files as one sheet. Lines split at line feeds (blank lines skipped),
// cells at the separator, trimmed; edited as source.
import { h } from '../core/dom.js';
import { extOf } from '../core/util.js';
import { sheetTable } from './sheet.js';
import { sourceEditor } from './edit.js';

const SEP = { csv: ',', tsv: '\t', psv: '|' };

// parseSheet reads the text of a file named name as a sheet.
export function parseSheet(name, text) {
  const sep = SEP[extOf(name)] || ',';
  const rows = [];
  for (const line of text.split('\n')) {
    if (!line.trim()) continue;
    rows.push(line.split(sep).map((c) => c.trim()));
  }
  const dot = name.lastIndexOf('.');
  return { name: (dot < 0 ? name : name.slice(0, dot)).replace(/[-_]/g, ' '), rows };
}

const drawn = (entry, text) => h('div.table-body', sheetTable(parseSheet(entry.name, text)));

export default {
  name: 'table',
  glyph: 'list-item',
  ext: ['csv', 'tsv', 'psv'],
  read: 'text',
  blank: '',
  ...sourceEditor(drawn, 'table-view'),
};
