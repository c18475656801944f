// A deck's slides: which files they are, in what order, and the name and text of the next one.
// Nothing here touches the page.

// byName orders names with numbers compared as numbers and letter case ignored.
const collator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
export const byName = (a, b) => collator.compare(a, b) || (a < b ? -1 : a > b ? 1 : 0);

// slidesOf: the rows of the deck's folder that are slides (files ending in ".html"), in order.
export function slidesOf(rows) {
  return rows.filter((r) => !r.dir && /\.html$/i.test(r.name)).sort((a, b) => byName(a.name, b.name));
}

// nextName: the next numbered slide, one past the largest DIGITS.html, as wide as the widest such
// name and at least 3 digits.
export function nextName(rows) {
  let top = 0;
  let width = 3;
  for (const r of rows) {
    const m = !r.dir && /^(\d+)\.html$/.exec(r.name);
    if (!m) continue;
    top = Math.max(top, Number(m[1]));
    width = Math.max(width, m[1].length);
  }
  return String(top + 1).padStart(width, '0') + '.html';
}

// nextText: the last slide's text up to and including its opening body tag, without its title,
// then an h1 "Untitled"; the template slide when there is no last slide or it has no body tag.
export function nextText(last, template) {
  if (last == null) return template;
  const m = /<body\b[^>]*>/i.exec(last);
  if (!m) return template;
  const head = last.slice(0, m.index + m[0].length).replace(/<title\b[^>]*>[\s\S]*?<\/title>\r?\n?/gi, '');
  return head + '\n<h1>Untitled</h1>\n';
}
