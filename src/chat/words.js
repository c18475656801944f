// What chats derive from their text and files, without a page: row labels, mentions of agents, the
// words an agent starts with, message file names, and which chat is a thread on which spot.

// firstWords collapses white space and cuts the text to 80 characters plus "…".
export function firstWords(text) {
  const t = String(text || '').replace(/\s+/g, ' ').trim();
  const cps = [...t];
  return cps.length > 80 ? cps.slice(0, 80).join('') + '…' : t;
}

const firstLine = (text) => String(text || '').split('\n')[0];
const cut80 = (text) => {
  const cps = [...text];
  return cps.length > 80 ? cps.slice(0, 80).join('') + '…' : text;
};

// firstSaid is the first person's message with words in it, or null.
export function firstSaid(messages) {
  return (messages || []).find((m) => m && m.role === 'user' && String(m.text || '').trim()) || null;
}

// labelOf: the chat's name, else its first person's message, else its draft's first line, else "new chat".
export function labelOf(chat) {
  if (chat.name) return chat.name;
  const said = firstSaid(chat.messages) || (chat.waiting || [])[0];
  if (said) return firstWords(said.text);
  const draft = firstLine(chat.draft).trim();
  if (draft) return cut80(draft);
  return 'new chat';
}

// rowOf is a chat as the list shows it. The draft line is shown only when the label is not the draft.
export function rowOf(chat) {
  const hasWords = !!chat.name || !!firstSaid(chat.messages) || !!(chat.waiting || []).length;
  return {
    id: chat.id,
    number: chat.number || 0,
    author: chat.author || '',
    members: chat.members || [],
    unseen: !!chat.unseen,
    done: chat.state === 'archived',
    created: chat.created || chat.updated || 0,
    at: chat.at || 0,
    span: chat.span || 0,
    home: chat.home || '',
    draft: hasWords && chat.draft ? firstLine(chat.draft) : '',
    label: labelOf(chat),
  };
}

// mentions: every name written as "@name" at the start or after a character that is neither a word
// character nor "&", in order, once each.
export function mentions(text) {
  const out = [];
  const re = /(?:^|[^\w&])@([A-Za-z0-9_-]+)/g;
  for (let m; (m = re.exec(String(text || '')));) {
    if (!out.includes(m[1])) out.push(m[1]);
    re.lastIndex = m.index + m[0].length;
  }
  return out;
}

// agentWords: what an agent is started with for a message of a chat.
export function agentWords(number, text) {
  return (number ? '#' + number + ' ' : '') + text + '\n\n`vasp help` says where you are.';
}

// agentBody: the three lines of the agent verb.
export const agentBody = (name, folder, words) => name + '\n' + folder + '\n' + words;

// messageFile names a message's file: its time as 13 digits, "-", its id, ".json".
export const messageFile = (ts, id) => String(Math.max(0, Math.floor(ts))).padStart(13, '0') + '-' + id + '.json';

// cleanName is the address a typed name gives an account: lower case, a to z and 0 to 9 only.
export const cleanName = (typed) => String(typed || '').toLowerCase().replace(/[^a-z0-9]/g, '');

export const looksLikeEmail = (s) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(String(s || '').trim());

// mergeMessages adds new messages in order; one with the same id and role replaces the one present.
export function mergeMessages(have, got) {
  const out = [...(have || [])];
  const fresh = [];
  for (const m of got) {
    const i = out.findIndex((x) => x.id === m.id && x.role === m.role);
    if (i >= 0) out[i] = m;
    else { out.push(m); fresh.push(m); }
  }
  return { messages: out, fresh };
}

// partOf: the part of a file a chat is a thread on (its first message's point, when that is a node
// or carries a quote), or null.
export function partOf(chat) {
  const first = (chat.messages && chat.messages[0]) || (chat.pins || [])[0];
  if (!first || !first.at) return null;
  if (first.quote || isNodeSpot(first.at)) return { at: first.at, quote: first.quote || '' };
  return null;
}

// A node spot ends in a step like "p[3]".
export const isNodeSpot = (at) => /\[\d+\]$/.test(String(at || ''));

// fileOf: the file part of a spot ("docs/a.md/h2[1]/p[0]" → "docs/a.md").
export function fileOf(at) {
  const segs = String(at || '').split('/');
  while (segs.length > 1 && /\[\d+\]$/.test(segs[segs.length - 1])) segs.pop();
  return segs.join('/');
}

// chatAt: the most recently updated chat not done whose first point is the spot (and, for a whole
// file, the same quote).
export function chatAt(chats, spot) {
  let best = null;
  for (const c of chats) {
    if (c.state === 'archived') continue;
    const first = (c.messages && c.messages[0]) || (c.pins || [])[0];
    if (!first || first.at !== spot.at) continue;
    if (!isNodeSpot(spot.at) && (first.quote || '') !== (spot.quote || '')) continue;
    if (!best || (c.updated || c.created || 0) > (best.updated || best.created || 0)) best = c;
  }
  return best;
}

// samePlace: two place keys name the same place, branches aside.
const unbranched = (k) => String(k).replace(/^(.[^@]*)@.*$/, '$1');
export const samePlace = (a, b) => !!a && !!b && unbranched(a) === unbranched(b);
