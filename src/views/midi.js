// The midi view: a Standard MIDI File drawn as a piano roll and played through Web Audio with simple
// voices. A file that does not parse is an empty song.
import { h, fill, note } from '../core/dom.js';
import './look.js';

// readMidi parses a Standard MIDI File into {notes: [{start, end, key, vel}] (seconds), length}; a file
// that does not parse gives no notes.
export function readMidi(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes || []);
  const str = (i) => String.fromCharCode(b[i], b[i + 1], b[i + 2], b[i + 3]);
  const u32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  const song = { notes: [], length: 0 };
  if (b.length < 14 || str(0) !== 'MThd') return song;
  const tracks = (b[10] << 8) | b[11];
  const division = (b[12] << 8) | b[13];
  if (division & 0x8000 || !division) return song;
  const events = [];
  let i = 8 + u32(4);
  for (let t = 0; t < tracks && i + 8 <= b.length; t++) {
    if (str(i) !== 'MTrk') break;
    const end = Math.min(b.length, i + 8 + u32(i + 4));
    i += 8;
    let tick = 0;
    let status = 0;
    const varint = () => { let v = 0; for (let k = 0; k < 4 && i < end; k++) { const c = b[i++]; v = (v << 7) | (c & 127); if (!(c & 128)) break; } return v; };
    while (i < end) {
      tick += varint();
      let s = b[i];
      if (s & 0x80) { i++; if (s < 0xf0) status = s; } else s = status;
      if (s === 0xff) {
        const type = b[i++];
        const len = varint();
        if (type === 0x51 && len === 3) events.push({ tick, tempo: (b[i] << 16) | (b[i + 1] << 8) | b[i + 2] });
        i += len;
      } else if (s === 0xf0 || s === 0xf7) {
        i += varint();
      } else {
        const kind = s & 0xf0;
        const a = b[i++];
        const two = kind !== 0xc0 && kind !== 0xd0;
        const v = two ? b[i++] : 0;
        if (kind === 0x90 || kind === 0x80) events.push({ tick, on: kind === 0x90 && v > 0, key: a, vel: v, ch: s & 15 });
        if (!kind) break;
      }
    }
    i = end;
  }
  events.sort((x, y) => x.tick - y.tick);
  let tempo = 500000;
  let lastTick = 0;
  let time = 0;
  const open = new Map();
  for (const e of events) {
    time += ((e.tick - lastTick) * tempo) / division / 1e6;
    lastTick = e.tick;
    if (e.tempo) { tempo = e.tempo; continue; }
    const k = e.ch * 128 + e.key;
    if (e.on) open.set(k, { start: time, key: e.key, vel: e.vel });
    else if (open.has(k)) { song.notes.push({ ...open.get(k), end: time }); open.delete(k); }
  }
  for (const n of open.values()) song.notes.push({ ...n, end: time });
  song.length = song.notes.reduce((m, n) => Math.max(m, n.end), 0);
  return song;
}

function roll(song) {
  const NS = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(NS, 'svg');
  const lo = Math.min(...song.notes.map((n) => n.key), 60) - 2;
  const hi = Math.max(...song.notes.map((n) => n.key), 72) + 2;
  const w = Math.max(1, song.length);
  svg.setAttribute('viewBox', `0 0 ${w * 100} ${(hi - lo) * 10}`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('class', 'piano-roll');
  for (const n of song.notes) {
    const r = document.createElementNS(NS, 'rect');
    r.setAttribute('x', n.start * 100);
    r.setAttribute('y', (hi - n.key) * 10);
    r.setAttribute('width', Math.max(2, (n.end - n.start) * 100));
    r.setAttribute('height', 9);
    r.setAttribute('opacity', 0.4 + n.vel / 212);
    svg.append(r);
  }
  const head = document.createElementNS(NS, 'line');
  head.setAttribute('class', 'play-head');
  head.setAttribute('y1', 0);
  head.setAttribute('y2', (hi - lo) * 10);
  svg.append(head);
  svg.head = (t) => { head.setAttribute('x1', t * 100); head.setAttribute('x2', t * 100); };
  return svg;
}

// play sounds the notes with triangle voices; it returns a stop function.
function play(song, onTime) {
  const ac = new AudioContext();
  const out = ac.createGain();
  out.gain.value = 0.2;
  out.connect(ac.destination);
  const t0 = ac.currentTime + 0.1;
  for (const n of song.notes) {
    const o = ac.createOscillator();
    const g = ac.createGain();
    o.type = 'triangle';
    o.frequency.value = 440 * 2 ** ((n.key - 69) / 12);
    g.gain.setValueAtTime(0, t0 + n.start);
    g.gain.linearRampToValueAtTime(n.vel / 127, t0 + n.start + 0.01);
    g.gain.setTargetAtTime(0, t0 + n.end, 0.05);
    o.connect(g).connect(out);
    o.start(t0 + n.start);
    o.stop(t0 + n.end + 0.3);
  }
  let frame = requestAnimationFrame(function tick() {
    const t = ac.currentTime - t0;
    onTime(Math.max(0, t));
    if (t < song.length + 0.3) frame = requestAnimationFrame(tick);
    else stop();
  });
  const stop = () => { cancelAnimationFrame(frame); ac.close().catch(() => {}); onTime(null); };
  return stop;
}

async function draw(el, entry, ctx) {
  const bytes = entry.content instanceof Blob ? new Uint8Array(await entry.content.arrayBuffer()) : entry.content;
  const song = readMidi(bytes);
  el.dataset.notes = song.notes.length;
  if (!song.notes.length) return fill(el, note('An empty song.'));
  const svg = roll(song);
  let stop = null;
  const button = h('button.play', { type: 'button' }, 'Play');
  button.addEventListener('click', () => {
    if (stop) return stop();
    button.textContent = 'Stop';
    stop = play(song, (t) => {
      if (t == null) { stop = null; button.textContent = 'Play'; svg.head(0); } else svg.head(t);
    });
  });
  ctx.onCleanup(() => stop && stop());
  fill(el, h('div.text-bar', h('span.status', { text: song.notes.length + ' notes, ' + song.length.toFixed(1) + ' s' }), button), svg);
}

export default {
  name: 'midi',
  glyph: 'audio',
  ext: ['mid', 'midi'],
  read: 'binary',
  blank: '',
  render(entry) {
    return h('div.midi-view', { 'data-vasp-at': entry.path });
  },
  async upgrade(el, entry, ctx) {
    await draw(el, entry, ctx);
  },
};
