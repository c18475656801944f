// The zip view: an archive's contents, read from its central directory by byte ranges, so a large
// archive is listed without being fetched whole.
import { h, fill, note } from '../core/dom.js';
import { sizeText } from '../core/util.js';
import { fileUrl, rangeOf } from './file.js';
import { sheetTable } from './sheet.js';

const u16 = (b, i) => b[i] | (b[i + 1] << 8);
const u32 = (b, i) => (b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24)) >>> 0;

// zipEntries reads the central directory records in bytes (name, sizes, date, method and where the
// entry's local header is); null when they are damaged.
export function zipEntries(cd, count) {
  const out = [];
  const dec = new TextDecoder();
  let i = 0;
  for (let n = 0; n < count; n++) {
    if (i + 46 > cd.length || u32(cd, i) !== 0x02014b50) return null;
    const nameLen = u16(cd, i + 28);
    const extra = u16(cd, i + 30);
    const comment = u16(cd, i + 32);
    const time = u16(cd, i + 12);
    const date = u16(cd, i + 14);
    out.push({
      name: dec.decode(cd.subarray(i + 46, i + 46 + nameLen)),
      size: u32(cd, i + 24),
      packed: u32(cd, i + 20),
      method: u16(cd, i + 10),
      offset: u32(cd, i + 42),
      date: `${1980 + (date >> 9)}-${String((date >> 5) & 15).padStart(2, '0')}-${String(date & 31).padStart(2, '0')} ` +
        `${String(time >> 11).padStart(2, '0')}:${String((time >> 5) & 63).padStart(2, '0')}`,
    });
    i += 46 + nameLen + extra + comment;
  }
  return out;
}

// findEnd finds the end-of-central-directory record in the archive's tail: {at, size, count} or null.
export function findEnd(tail) {
  for (let i = tail.length - 22; i >= 0; i--) {
    if (u32(tail, i) === 0x06054b50) return { count: u16(tail, i + 10), size: u32(tail, i + 12), at: u32(tail, i + 16) };
  }
  return null;
}

async function list(entry) {
  const url = fileUrl(entry);
  const n = entry.size || 0;
  if (n < 22) return null;
  const tail = await rangeOf(url, 'bytes=' + Math.max(0, n - 65557) + '-' + (n - 1));
  const end = tail && findEnd(tail);
  if (!end || end.at + end.size > n) return null;
  const cd = end.size ? await rangeOf(url, 'bytes=' + end.at + '-' + (end.at + end.size - 1)) : new Uint8Array();
  return cd && zipEntries(cd, end.count);
}

async function draw(el, entry) {
  const files = await list(entry);
  if (!files) return fill(el, note('This archive could not be read.', 'bad'));
  const rows = [['name', 'size', 'packed', 'changed'], ...files.map((f) => [f.name, f.name.endsWith('/') ? '' : sizeText(f.size), sizeText(f.packed), f.date])];
  fill(el, h('h2', { text: entry.name + ' — ' + files.length + (files.length === 1 ? ' entry' : ' entries') }), sheetTable({ name: entry.name, rows }));
}

export default {
  name: 'zip',
  glyph: 'image',
  ext: ['zip'],
  read: 'lazy',
  async render(entry) {
    const el = h('div.zip-view', { 'data-vasp-at': entry.path });
    await draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(() => draw(el, entry));
  },
};
