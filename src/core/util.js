// Small helpers every module shares: paths, sizes, times and waiting.

// extOf is the lower-cased text after the last "." of a name, "" when there is none.
export function extOf(name) {
  const i = name.lastIndexOf('.');
  return i < 0 ? '' : name.slice(i + 1).toLowerCase();
}

// encPath encodes a tree path segment by segment, keeping "/".
export function encPath(path) {
  return path.split('/').map(encodeURIComponent).join('/');
}

// join puts a folder and a name together; the top folder is "".
export function join(folder, name) {
  return folder ? folder + '/' + name : name;
}

// parentOf is the folder holding path ("" at the top).
export function parentOf(path) {
  const i = path.lastIndexOf('/');
  return i < 0 ? '' : path.slice(0, i);
}

// baseName is the last segment of path.
export function baseName(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// megabytes writes a byte count in megabytes with one decimal.
export function megabytes(n) {
  return (n / 1e6).toFixed(1);
}

// sizeText is a short human size: "0 B", "12 KB", "3.4 MB".
export function sizeText(n) {
  if (n == null) return '';
  if (n < 1000) return n + ' B';
  if (n < 1e6) return Math.round(n / 1000) + ' KB';
  if (n < 1e9) return megabytes(n) + ' MB';
  return (n / 1e9).toFixed(1) + ' GB';
}

export const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

// later runs fn once, ms after the last call.
export function later(fn, ms) {
  let t = 0;
  return (...args) => {
    clearTimeout(t);
    t = setTimeout(() => fn(...args), ms);
  };
}

// listeners is a set of callbacks with an add that returns its own removal.
export function listeners() {
  const set = new Set();
  return {
    add(fn) { set.add(fn); return () => set.delete(fn); },
    tell(...args) { for (const fn of [...set]) { try { fn(...args); } catch (e) { console.error(e); } } },
    get size() { return set.size; },
  };
}

// readJSON parses stored text, giving fallback for anything that does not parse.
export function readJSON(text, fallback) {
  try { return text == null ? fallback : JSON.parse(text); } catch { return fallback; }
}

// store and stored wrap local storage; a browser that refuses storage changes nothing.
export function store(key, value) {
  try {
    if (value == null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {}
}
export function stored(key) {
  try { return localStorage.getItem(key); } catch { return null; }
}

// ago says how long ago a time in milliseconds was, shortly.
export function ago(ms, now = Date.now()) {
  const s = Math.max(0, Math.round((now - ms) / 1000));
  if (s < 60) return 'just now';
  if (s < 3600) return Math.round(s / 60) + ' min ago';
  if (s < 86400) return Math.round(s / 3600) + ' h ago';
  return new Date(ms).toLocaleDateString();
}
