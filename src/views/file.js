// Where a view finds its file's bytes: the file's own address in its place, and its first bytes read by
// a range request, so a view can tell a damaged file before handing it to the browser.
import { encPath } from '../core/util.js';
import { originOf } from '../server.js';

// fileUrl: the address of the entry's file, with its version so a rewritten file is fetched afresh.
export function fileUrl(entry, fresh) {
  const v = fresh ? String(Date.now()) : entry.id;
  return originOf(entry) + '/' + encPath(entry.file) + (v ? '?v=' + encodeURIComponent(v) : '');
}

// headOf reads up to n bytes from the start of the file (null when it cannot be read).
export async function headOf(entry, n = 1024) {
  return rangeOf(fileUrl(entry), 'bytes=0-' + (n - 1));
}

// rangeOf reads a byte range of url (null when it cannot be read).
export async function rangeOf(url, range) {
  try {
    const res = await fetch(url, { headers: { Range: range } });
    if (!res.ok) return null;
    return new Uint8Array(await res.arrayBuffer());
  } catch {
    return null;
  }
}

export const startsWith = (bytes, text) => !!bytes && bytes.length >= text.length
  && [...text].every((c, i) => bytes[i] === c.charCodeAt(0));
