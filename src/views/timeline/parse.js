// Timeline text: the canvas line and the clip lines, each clip's source and fragment, and the time
// a clip takes once its source's length is known. Nothing here touches the page.

export const CANVAS = [1920, 1080];

const num = (s) => {
  if (s == null || String(s).trim() === '') return null;
  const v = Number(s);
  return Number.isFinite(v) ? v : null;
};

// normPath resolves a relative path against the folder dir: "." segments dropped, ".." removes one.
export function normPath(dir, rel) {
  const parts = dir ? dir.split('/') : [];
  for (const seg of rel.split('/')) {
    if (seg === '..') parts.pop();
    else if (seg !== '.' && seg !== '') parts.push(seg);
  }
  return parts.join('/');
}

// fragment reads "name=value&..." into the clip's parameters; what does not read is absent.
export function fragment(text) {
  const p = {};
  for (const item of (text || '').split('&')) {
    const i = item.indexOf('=');
    if (i < 0) continue;
    const name = item.slice(0, i);
    const value = item.slice(i + 1);
    if (name === 't') {
      const [a, b] = value.split(',');
      p.from = num(a);
      p.to = num(b);
    } else if (name === 'xywh') {
      const v = value.replace(/^percent:/, '').split(',').map(num);
      if (v.length === 4 && v.every((x) => x != null)) p.xywh = v;
    } else if (name === 'fade') {
      const [a, b] = value.split(',').map(num);
      if (a != null || b != null) p.fade = [a || 0, b || 0];
    } else if (name === 'id') {
      p.id = value;
    } else if (['loop', 'every', 'pitch', 'gain', 'pan', 'lp', 'hp', 'verb'].includes(name)) {
      const v = num(value);
      if (v != null) p[name] = v;
    }
  }
  if (p.from == null) delete p.from;
  if (p.to == null) delete p.to;
  return p;
}

// parseSource splits a clip's source into the file it names and its parameters. dir is the
// timeline's folder; "@OWNER/NAME/PATH" names a file of another place.
export function parseSource(src, dir) {
  const hash = src.indexOf('#');
  const raw = hash < 0 ? src : src.slice(0, hash);
  const params = fragment(hash < 0 ? '' : src.slice(hash + 1));
  const m = /^@([^/]+)\/([^/]+)\/(.+)$/.exec(raw);
  if (m) return { raw, place: m[1] + '/' + m[2], path: normPath('', m[3]), params };
  return { raw, path: normPath(dir, raw), params };
}

// parseTimeline reads the text: {canvas, clips, skipped}. Clips are in start order (equal starts
// keep their line order); skipped lists lines that start like a clip but do not read as one.
export function parseTimeline(text, dir = '') {
  let canvas = null;
  const clips = [];
  const skipped = [];
  const lines = (text || '').split('\n');
  lines.forEach((line, i) => {
    const c = /^\s*(\d+)x(\d+)\s*$/.exec(line);
    if (c) {
      if (!canvas && +c[1] > 0 && +c[2] > 0) canvas = [+c[1], +c[2]];
      return;
    }
    const m = /^\s*([0-9.]+)\s+(.*?)\s*$/.exec(line);
    if (!m || !m[2]) {
      if (/^\s*[0-9.]+\s*$/.test(line)) skipped.push({ line: i + 1, why: 'a start without a source' });
      return;
    }
    const at = num(m[1]);
    if (at == null) { skipped.push({ line: i + 1, why: 'the start "' + m[1] + '" is not a number' }); return; }
    clips.push({ line: i + 1, at, src: m[2], ...parseSource(m[2], dir) });
  });
  clips.sort((a, b) => a.at - b.at || a.line - b.line);
  return { canvas: canvas || CANVAS, clips, skipped };
}

// rateOf: the playback rate a pitch in semitones gives.
export const rateOf = (params) => Math.pow(2, (params.pitch || 0) / 12);

// timeClip fills in a clip's cut and times. full is the source's length in seconds (null for a
// still, which lasts 4 s from its cut's start); a source that could not be read gets duration 0.
export function timeClip(clip, full, { still = false, failed = false } = {}) {
  const p = clip.params;
  const rate = rateOf(p);
  const from = p.from ?? 0;
  let to = p.to;
  if (to == null) to = still || full == null ? from + 4 : full;
  const loop = Math.max(1, Math.round(p.loop ?? 1));
  const length = failed ? 0 : Math.max(0, (to - from) / rate);
  const period = failed ? 0 : (p.every != null && p.every > 0 ? p.every : length);
  return { ...clip, rate, from, to, loop, length, period, duration: period * loop, failed };
}

// totalOf: the timeline lasts until its last clip ends.
export const totalOf = (clips) => clips.reduce((t, c) => Math.max(t, c.at + (c.duration || 0)), 0);

// clockText writes seconds as minutes, ":" and two-digit seconds.
export function clockText(s) {
  const t = Math.max(0, Math.floor(s + 1e-6));
  return Math.floor(t / 60) + ':' + String(t % 60).padStart(2, '0');
}

// hashText: a short hash of a text, to know when a remembered mix is stale.
export function hashText(s) {
  let h = 2166136261;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619);
  return (h >>> 0).toString(36);
}
