// Reading a timeline's sources: each clip's file found (here or in another place), fetched once per
// address, and timed; sound is decoded, a nested timeline mixed down. A source that cannot be read
// lasts 0 and is marked failed; nothing waits on one without a limit.
import { arrange, kindOf, endToEnd, stack, shelve } from './arrange.js';
import { timeClip, totalOf, hashText } from './parse.js';
import { partOf, pace } from './pace.js';
import { playsOf, mixDown } from './sound.js';
import { cloudList, cloudFile, knock } from '../../core/net.js';
import { encPath, parentOf, baseName } from '../../core/util.js';
import { viewFor } from '../registry.js';

const WAIT = 20000;
const places = new Map();
const mixes = new Map();

// limit gives up on a promise after ms with null, so one stalled source never holds the rest.
const limit = (p, ms = WAIT) => Promise.race([p, new Promise((ok) => setTimeout(() => ok(null), ms))]);

async function placeUrl(line) {
  if (!places.has(line)) places.set(line, knock(line).then((u) => (u ? u.trim().replace(/\/$/, '') : null)));
  return places.get(line);
}

// bytes and text of a clip's file, through the place's own reads (they carry the sign-in).
const bytesOf = (clip) => cloudFile(clip.base, clip.path, false).then((b) => b.arrayBuffer());
const textOf = (clip) => cloudFile(clip.base, clip.path, true);

let decoder = null;
async function decode(bytes) {
  if (!decoder) decoder = new OfflineAudioContext(1, 1, 44100);
  return decoder.decodeAudioData(bytes);
}

function pictureShape(url) {
  return new Promise((ok, bad) => {
    const img = new Image();
    img.onload = () => ok(img.naturalWidth / img.naturalHeight);
    img.onerror = () => bad(new Error('no picture'));
    img.src = url;
  });
}

function videoShape(url) {
  return new Promise((ok, bad) => {
    const v = document.createElement('video');
    v.preload = 'metadata';
    v.muted = true;
    v.onloadedmetadata = () => ok({ aspect: v.videoWidth / v.videoHeight, full: v.duration });
    v.onerror = () => bad(new Error('no video'));
    v.src = url;
  });
}

// readTimeline reads the timeline file at base/file: {canvas, clips, total, notes, loose}.
// `above` holds the timelines this one is mixed into, so a loop through itself is left out.
export async function readTimeline(base, file, text, above = []) {
  const dir = parentOf(file);
  const rows = await cloudList(base, dir).catch(() => []);
  const laid = arrange(text, rows, dir, baseName(file));
  const chain = [...above, base + '/' + file];
  const cache = new Map();
  const once = (key, make) => { if (!cache.has(key)) cache.set(key, make()); return cache.get(key); };
  const clips = await Promise.all(laid.clips.map(async (c) => {
    const name = baseName(c.path);
    const view = viewFor(name);
    const kind = kindOf(view.name);
    const clip = { ...c, name, view: view.name, kind };
    try {
      const home = c.place ? await placeUrl(c.place) : base;
      if (!home) throw new Error('no place ' + c.place);
      clip.base = home;
      clip.url = home + '/' + encPath(c.path);
      return await limit(sourceOf(clip, once, chain), WAIT) || timeClip(clip, null, { failed: true });
    } catch (err) {
      return timeClip({ ...clip, why: err.message }, null, { failed: true });
    }
  }));
  if (laid.loose) endToEnd(clips);
  clips.sort((a, b) => a.at - b.at || a.line - b.line);
  stack(clips);
  const total = totalOf(clips);
  shelve(clips, total);
  // A source that cannot be read is named by its line, beside the lines that did not read.
  const failed = clips.filter((c) => c.failed).map((c) => ({ line: c.line, why: '"' + c.raw + '" could not be ' + (c.why === 'it reaches itself' ? 'used: it reaches this timeline' : 'read') }));
  const notes = laid.loose ? failed.map((n) => ({ ...n, line: null })) : [...laid.notes, ...failed].sort((a, b) => a.line - b.line);
  return { canvas: laid.canvas, clips, total, notes, loose: laid.loose };
}

async function sourceOf(clip, once, chain) {
  if (clip.kind === 'text') {
    const text = await once(clip.url + ':text', () => textOf(clip));
    const read = pace(partOf(text, clip.params.id));
    return timeClip({ ...clip, read }, (clip.params.from ?? 0) + read.length);
  }
  if (clip.view === 'timeline') {
    if (chain.includes(clip.url)) return timeClip({ ...clip, why: 'it reaches itself' }, null, { failed: true });
    const buffer = await once(clip.url + ':mix', () => mixOf(clip.base, clip.path, chain));
    if (!buffer) return timeClip(clip, null, { failed: true });
    return timeClip({ ...clip, buffer }, buffer.duration);
  }
  if (clip.kind === 'sound') {
    const buffer = await once(clip.url + ':sound', () => bytesOf(clip).then(decode));
    return timeClip({ ...clip, buffer }, buffer.duration);
  }
  if (clip.view === 'video') {
    const { aspect, full } = await once(clip.url + ':video', () => videoShape(clip.url));
    return timeClip({ ...clip, aspect }, Number.isFinite(full) ? full : null);
  }
  if (clip.view === 'image' || clip.view === 'drawing') {
    const aspect = await once(clip.url + ':shape', () => pictureShape(clip.url));
    return timeClip({ ...clip, aspect }, null, { still: true });
  }
  const rows = await cloudList(clip.base, parentOf(clip.path));
  if (!rows.some((r) => r.name === clip.name)) throw new Error('no such path');
  return timeClip(clip, null, { still: true });
}

// mixOf mixes the timeline at base/path down to one buffer, remembered until its text changes.
async function mixOf(base, path, chain) {
  const url = base + '/' + encPath(path);
  const text = await cloudFile(base, path, true);
  const hash = hashText(text);
  const had = mixes.get(url);
  if (had && had.hash === hash) return had.buffer;
  const t = await readTimeline(base, path, text, chain);
  const sounds = t.clips.filter((c) => c.kind === 'sound' && c.buffer);
  const buffer = t.total > 0 && sounds.some((c) => playsOf(c).length) ? await mixDown(sounds, t.total) : null;
  mixes.set(url, { hash, buffer });
  return buffer;
}
