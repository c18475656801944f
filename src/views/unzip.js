// Reading the parts of a zip archive held whole in memory (an IDML package): the central directory
// names them, and each is stored or deflated (undone by the browser's DecompressionStream).
import { findEnd, zipEntries } from './zip.js';

const u16 = (b, i) => b[i] | (b[i + 1] << 8);

// openZip gives {names, text(name)} for the bytes of an archive; null when it is not one.
export function openZip(bytes) {
  const end = findEnd(bytes.subarray(Math.max(0, bytes.length - 65557)));
  if (!end || end.at + end.size > bytes.length) return null;
  const entries = zipEntries(bytes.subarray(end.at, end.at + end.size), end.count);
  if (!entries) return null;
  const byName = new Map(entries.map((e) => [e.name, e]));
  const raw = async (name) => {
    const e = byName.get(name);
    if (!e || e.offset + 30 > bytes.length) return null;
    const from = e.offset + 30 + u16(bytes, e.offset + 26) + u16(bytes, e.offset + 28);
    const data = bytes.subarray(from, from + e.packed);
    if (e.method === 0) return data;
    if (e.method !== 8) return null;
    const out = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(out).arrayBuffer());
  };
  return {
    names: entries.map((e) => e.name),
    async text(name) {
      const b = await raw(name).catch(() => null);
      return b ? new TextDecoder().decode(b) : null;
    },
  };
}
