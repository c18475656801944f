// Texts that read themselves: the part of a text a clip reads, and the time each word is said.

// slug turns a heading's title into the form an `id` names it by.
export const slug = (title) => title.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-+|-+$/g, '');

const headingOf = (line) => {
  const m = /^(#{1,6}) (.*)$/.exec(line);
  return m ? { level: m[1].length, title: m[2].trim() } : null;
};

// partOf: the lines a clip reads. With an id, what stands under the first heading it names, up to
// the next heading as high or higher; headings are dropped, and blank lines at both ends.
export function partOf(text, id) {
  let lines = (text || '').replace(/\r/g, '').split('\n');
  if (id != null && id !== '') {
    const at = lines.findIndex((l) => { const h = headingOf(l); return h && slug(h.title) === id; });
    if (at < 0) return [];
    const level = headingOf(lines[at]).level;
    let end = lines.findIndex((l, i) => { if (i <= at) return false; const h = headingOf(l); return h && h.level <= level; });
    if (end < 0) end = lines.length;
    lines = lines.slice(at + 1, end);
  }
  lines = lines.filter((l) => !headingOf(l));
  while (lines.length && !lines[0].trim()) lines.shift();
  while (lines.length && !lines[lines.length - 1].trim()) lines.pop();
  return lines;
}

const WORDLY = /[\p{L}\p{N}]/u;
const REST = '.!?…';
const CATCH = ',;:—–';

// pace times the lines from 0: {length, words: [{at, word, line}], lines: [{at, text}]}.
export function pace(lines) {
  let t = 0;
  const words = [];
  const starts = [];
  lines.forEach((raw, n) => {
    const line = raw.replace(/^\s*(?:[-*+>]|\d+\.)\s+/, '').replace(/[*_`]/g, '');
    const ws = line.split(/\s+/).filter(Boolean);
    starts.push({ at: t, text: line.trim() });
    if (!ws.some((w) => WORDLY.test(w))) { t += 0.5; return; }
    for (const w of ws) {
      words.push({ at: t, word: w, line: n });
      const count = [...w].filter((ch) => WORDLY.test(ch)).length;
      if (count) t += 0.16 + 0.05 * count;
      const end = w.replace(/["'”’»)\]}]+$/u, '').slice(-1);
      if (end && REST.includes(end)) t += 0.45;
      else if (end && CATCH.includes(end)) t += 0.2;
    }
    t += 0.3;
  });
  return { length: t, words, lines: starts };
}
