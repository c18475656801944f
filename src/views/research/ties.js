// A research board's ties: each card's ear (the keys it answers to) and which cards' texts name
// which others. Nothing here touches the page.

// earOf: the keys of a card: its name without extension, the same with "-" and "_" runs as one
// space, and the values of its name:, title:, link: and url: lines; keys under 4 characters go.
export function earOf(name, text) {
  const dot = name.lastIndexOf('.');
  const stem = (dot > 0 ? name.slice(0, dot) : name).toLowerCase();
  const keys = [stem, stem.replace(/[-_]+/g, ' ')];
  for (const line of (text || '').split('\n')) {
    const m = /^\s*(name|title|link|url):(.*)$/i.exec(line);
    if (m) keys.push(m[2].trim().toLowerCase());
  }
  return [...new Set(keys.filter((k) => k.length >= 4))];
}

const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// hears: whether one of the keys stands in the text as a word of its own (an "s" may follow).
export function hears(keys, text) {
  if (!text || !keys.length) return false;
  const lower = text.toLowerCase();
  return keys.some((k) => lower.includes(k) && new RegExp('(^|[^a-z0-9])' + escape(k) + 's?([^a-z0-9]|$)').test(lower));
}

// tiesOf: for cards [{name, text}], a tie from A to B wherever B's ear hears A's text; a pair tied
// both ways is one tie marked both. Ties are {from, to, both} by card index.
export function tiesOf(cards) {
  const ears = cards.map((c) => earOf(c.name, c.text));
  const one = new Map();
  cards.forEach((a, i) => cards.forEach((b, j) => {
    if (i === j || !hears(ears[j], a.text)) return;
    const back = one.get(j + ':' + i);
    if (back) back.both = true;
    else one.set(i + ':' + j, { from: i, to: j, both: false });
  }));
  return [...one.values()];
}
