// A book's manuscript: Markdown read line by line into items (turns, pictures, heads, subheads,
// quotes, list items, paragraphs), and inline emphasis into runs of words. Nothing here touches the page.

// inline reads emphasis into runs {text, b, i}; code is set plain and links keep their words.
export function inline(text) {
  const plain = text
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1');
  const runs = [];
  let b = false;
  let it = false;
  let buf = '';
  const flush = () => { if (buf) runs.push({ text: buf, b, i: it }); buf = ''; };
  for (let k = 0; k < plain.length; k++) {
    const c = plain[k];
    if (c === '`') {
      const end = plain.indexOf('`', k + 1);
      if (end > k) { buf += plain.slice(k + 1, end); k = end; continue; }
    }
    if ((c === '*' || c === '_') && plain[k + 1] === c) {
      flush();
      b = !b;
      k++;
      continue;
    }
    if (c === '*' || c === '_') {
      // An underscore inside a word is a letter, not emphasis.
      const inWord = c === '_' && /\w/.test(plain[k - 1] || '') && /\w/.test(plain[k + 1] || '');
      if (!inWord) { flush(); it = !it; continue; }
    }
    buf += c;
  }
  flush();
  return runs;
}

// plainText: the words of runs without their styles.
export const plainText = (runs) => runs.map((r) => r.text).join('');

// readManuscript cuts the Markdown into items {kind, runs, text, mark, path, caption, line}.
export function readManuscript(md) {
  const items = [];
  const lines = (md || '').replace(/\r/g, '').split('\n');
  let inComment = false;
  lines.forEach((raw, n) => {
    let line = raw.trim();
    if (inComment) {
      const end = line.indexOf('-->');
      if (end < 0) return;
      inComment = false;
      line = line.slice(end + 3).trim();
    }
    for (;;) {
      const at = line.indexOf('<!--');
      if (at < 0) break;
      const end = line.indexOf('-->', at + 4);
      if (end < 0) { line = line.slice(0, at).trim(); inComment = true; break; }
      line = (line.slice(0, at).trimEnd() + ' ' + line.slice(end + 3).trimStart()).trim();
    }
    if (!line) return;
    const item = (kind, text, more = {}) => { const runs = inline(text); items.push({ kind, runs, text: plainText(runs), line: n + 1, ...more }); };
    let m;
    if (/^(-{3,}|\*{3,})$/.test(line)) items.push({ kind: 'turn', line: n + 1 });
    else if ((m = /^!\[([^\]]*)\]\(([^)]*)\)$/.exec(line))) items.push({ kind: 'picture', caption: inline(m[1]), path: m[2].trim(), line: n + 1 });
    else if (line.startsWith('## ')) item('chapter', line.slice(3).trim());
    else if (line.startsWith('# ')) item('title', line.slice(2).trim());
    else if (line.startsWith('#')) item('subhead', line.replace(/^#+\s*/, ''));
    else if (line.startsWith('> ')) item('quote', line.slice(2).trim());
    else if ((m = /^[-*] (?:\[[ xX]\] )?(.*)$/.exec(line))) item('item', m[1], { mark: '—' });
    else if ((m = /^(\d+)[.)] (.*)$/.exec(line))) item('item', m[2], { mark: m[1] + '.' });
    else item('para', line);
  });
  return items;
}
