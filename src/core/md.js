// Markdown drawing: the text is cut into the same blocks the server's outline names (h2[3], p[7],
// ul[2]/li[0]), so every drawn block carries its node address. Text is only ever set as text.

const lead = (s) => s.replace(/^ +/, '');
const fence = (l) => lead(l).startsWith('```');
function heading(l) {
  const m = /^(#{1,6}) /.exec(lead(l));
  return m ? { level: m[1].length, text: lead(l).slice(m[0].length) } : null;
}
function rule(l) {
  const t = l.trim();
  return t.length >= 3 && '-*_'.includes(t[0]) && [...t].every((c) => c === t[0] || c === ' ');
}
function bullet(l) {
  const s = lead(l);
  let m = /^[-*+] /.exec(s);
  if (m) return { kind: 'ul', text: s.slice(2) };
  m = /^\d+[.)] /.exec(s);
  return m ? { kind: 'ol', text: s.slice(m[0].length) } : null;
}
const quoted = (l) => lead(l).startsWith('>');
const blank = (l) => l.trim() === '';

// mdBlocks cuts text into top-level nodes: {name, text, lang, kids}.
export function mdBlocks(text) {
  const lines = text.split('\n');
  const out = [];
  let i = 0;
  if (lines.length > 1 && lines[0].trim() === '---') {
    const end = lines.findIndex((l, j) => j > 0 && l.startsWith('---'));
    if (end > 0) {
      out.push({ name: 'head', text: lines.slice(1, end).join('\n') });
      i = end + 1;
    }
  }
  while (i < lines.length) {
    const l = lines[i];
    if (blank(l)) { i++; continue; }
    if (l.startsWith('<!--')) {
      const rest = lines.slice(i).join('\n');
      const close = rest.indexOf('-->', 4);
      if (close < 0) break;
      i += rest.slice(0, close).split('\n').length;
      continue;
    }
    if (fence(l)) {
      const lang = lead(l).slice(3).trim();
      let j = i + 1;
      while (j < lines.length && !fence(lines[j])) j++;
      out.push({ name: 'pre', text: lines.slice(i + 1, j).join('\n').replace(/\n+$/, ''), lang });
      i = j + 1;
      continue;
    }
    const hd = heading(l);
    if (hd) { out.push({ name: 'h' + hd.level, text: hd.text.trim() }); i++; continue; }
    if (rule(l)) { out.push({ name: 'hr', text: '' }); i++; continue; }
    const b = bullet(l);
    if (b) {
      const list = { name: b.kind, text: '', kids: [] };
      while (i < lines.length) {
        const bb = bullet(lines[i]);
        if (!bb || bb.kind !== b.kind) break;
        list.kids.push({ name: 'li', text: bb.text.trim() });
        i++;
      }
      out.push(list);
      continue;
    }
    const q = quoted(l);
    const taken = [];
    while (i < lines.length) {
      const x = lines[i];
      if (taken.length && (blank(x) || rule(x) || fence(x) || bullet(x) || heading(x) || quoted(x) !== q)) break;
      taken.push(q ? lead(x).slice(1).trim() : x.trim());
      i++;
    }
    out.push({ name: q ? 'blockquote' : 'p', text: taken.join('\n') });
  }
  return out;
}

// safeHref keeps links that stay on the web or inside the place.
export function safeHref(url) {
  const u = url.trim();
  if (/^(https?:|mailto:|#)/i.test(u)) return u;
  if (/^[a-z][a-z0-9+.-]*:/i.test(u)) return null;
  return u;
}

// inline draws emphasis, code and links into el.
export function inline(el, text) {
  const re = /`([^`]+)`|\*\*([^*]+)\*\*|\*([^*\s][^*]*)\*|_([^_\s][^_]*)_|!?\[([^\]]*)\]\(([^)\s]+)\)/g;
  let at = 0;
  for (let m; (m = re.exec(text));) {
    if (m.index > at) el.append(text.slice(at, m.index));
    at = m.index + m[0].length;
    let node;
    if (m[1] != null) { node = document.createElement('code'); node.textContent = m[1]; }
    else if (m[2] != null) { node = document.createElement('strong'); inline(node, m[2]); }
    else if (m[3] != null || m[4] != null) { node = document.createElement('em'); inline(node, m[3] ?? m[4]); }
    else {
      const href = safeHref(m[6]);
      if (m[0].startsWith('!') && href) {
        node = document.createElement('img');
        node.alt = m[5];
        node.setAttribute('src', href);
      } else if (href) {
        node = document.createElement('a');
        node.setAttribute('href', href);
        if (/^https?:/i.test(href)) { node.target = '_blank'; node.rel = 'noopener'; }
        inline(node, m[5]);
      } else {
        node = document.createTextNode(m[5]);
      }
    }
    el.append(node);
  }
  if (at < text.length) el.append(text.slice(at));
}

function lines(el, text) {
  text.split('\n').forEach((l, i) => {
    if (i) el.append(document.createElement('br'));
    inline(el, l);
  });
}

// renderMarkdown draws text as an article whose blocks carry `data-vasp-node`.
export function renderMarkdown(text) {
  const art = document.createElement('article');
  art.className = 'md';
  mdBlocks(text).forEach((n, i) => art.append(drawBlock(n, i)));
  return art;
}

// drawBlock draws the i-th top-level block n of mdBlocks.
export function drawBlock(n, i) {
  const step = n.name + '[' + i + ']';
  let el;
  if (n.name === 'head') {
    el = document.createElement('pre');
    el.className = 'front';
    el.textContent = n.text;
  } else if (n.name === 'pre') {
    el = document.createElement('pre');
    const code = document.createElement('code');
    code.textContent = n.text;
    if (n.lang) code.dataset.lang = n.lang;
    el.append(code);
  } else if (n.name === 'ul' || n.name === 'ol') {
    el = document.createElement(n.name);
    n.kids.forEach((k, j) => {
      const li = document.createElement('li');
      li.dataset.vaspNode = step + '/li[' + j + ']';
      inline(li, k.text);
      el.append(li);
    });
  } else if (n.name === 'hr') {
    el = document.createElement('hr');
  } else {
    el = document.createElement(n.name);
    lines(el, n.text);
  }
  el.dataset.vaspNode = step;
  return el;
}
