// The timeline player: the canvas with its layers, the bar with the playhead, and one clock taken
// from Web Audio. Sounds are scheduled on the audio clock a little ahead; pictures, texts and video
// follow the clock on every frame.
import { h, fill, note, kindPic } from '../../core/dom.js';
import { bind } from '../../core/keys.js';
import { frame } from '../kit.js';
import { foreign, originOf } from '../../server.js';
import { clockText } from './parse.js';
import { frameOf } from './arrange.js';
import { playsOf, chain, startPlay } from './sound.js';
import { readTimeline } from './load.js';

const AHEAD = 1.0;
const pct = (v) => (v * 100).toFixed(4) + '%';
const place = (el, b) => Object.assign(el.style, { left: pct(b.x), top: pct(b.y), width: pct(b.w), height: pct(b.h) });

// inPlay: where a clip's play stands at clock t: {k, local} inside a play, null outside.
function inPlay(c, t) {
  if (t < c.at || t >= c.at + c.duration || !(c.period > 0)) return null;
  const k = Math.floor((t - c.at) / c.period);
  const local = t - c.at - k * c.period;
  return local < c.length ? { k, local } : null;
}

function drawText(c) {
  const body = h('div.tl-read');
  const lines = [];
  for (const w of c.read.words) {
    if (!lines[w.line]) lines[w.line] = h('p.tl-line');
    const span = h('span.tl-word', w.word);
    w.el = span;
    lines[w.line].append(span, ' ');
  }
  fill(body, lines.filter(Boolean));
  return body;
}

function drawPicture(c, entry, base) {
  if (c.failed) return h('div.tl-missing', kindPic(c.view), h('span', c.name));
  if (c.view === 'image' || c.view === 'drawing') return h('img.tl-pic', { src: c.url, alt: c.name, draggable: 'false' });
  if (c.view === 'video') return h('video.tl-video', { src: c.url, preload: 'auto', playsinline: true });
  if (c.view === 'page') {
    const f = frame(foreign(entry) || c.base !== base);
    f.src = c.url;
    f.title = c.name;
    return f;
  }
  return h('div.tl-missing', kindPic(c.view), h('span', c.name));
}

// wave draws a sound clip's waveform across its lane: the cut's peaks under each play.
function wave(c) {
  const cv = h('canvas.tl-wave', { width: 600, height: 48 });
  if (!c.buffer || !(c.duration > 0)) return cv;
  const g = cv.getContext('2d');
  const data = c.buffer.getChannelData(0);
  const sr = c.buffer.sampleRate;
  g.fillStyle = 'rgba(255, 255, 255, 0.75)';
  const plays = playsOf(c, -Infinity, Infinity, 400);
  for (const p of plays) {
    const x0 = ((p.at - c.at) / c.duration) * cv.width;
    const w = Math.max(1, (c.length / c.duration) * cv.width);
    for (let x = 0; x < w; x++) {
      const a = Math.floor((c.from + (x / w) * c.length * c.rate) * sr);
      const b = Math.min(data.length, Math.floor((c.from + ((x + 1) / w) * c.length * c.rate) * sr));
      let peak = 0;
      for (let i = a; i < b; i += Math.max(1, Math.floor((b - a) / 64))) peak = Math.max(peak, Math.abs(data[i] || 0));
      const hgt = Math.max(1, peak * cv.height);
      g.fillRect(x0 + x, (cv.height - hgt) / 2, 1, hgt);
    }
  }
  return cv;
}

// layers makes one element per clip on the canvas.
function layers(t, entry, base) {
  return t.clips.map((c) => {
    let el;
    if (c.kind === 'sound') {
      el = h('div.tl-lane', { title: c.name }, wave(c), h('span', c.name));
      if (c.failed) el.classList.add('missing');
      if (c.box) place(el, c.box);
    } else {
      // A text's words are set when it first shows, so a long timeline opens without them.
      el = h('div.tl-clip', c.kind === 'text' && c.read ? h('div.tl-read') : drawPicture(c, entry, base));
      place(el, frameOf(c, t.canvas, c.aspect));
    }
    el.style.zIndex = String(c.z);
    el.dataset.clip = String(c.line);
    c.el = el;
    return el;
  });
}

export async function drawTimeline(entry, ctx) {
  const base = originOf(entry);
  let t;
  try {
    t = await readTimeline(base, entry.file, entry.content || '');
  } catch (err) {
    return note('This timeline could not be read: ' + err.message, 'bad');
  }
  const screen = h('div.tl-screen', { style: { aspectRatio: t.canvas[0] + ' / ' + t.canvas[1] } }, layers(t, entry, base));
  screen.style.setProperty('--ar', String(t.canvas[0] / t.canvas[1]));
  const time = h('span.tl-time', '0:00');
  const length = h('span.tl-length', '/ ' + clockText(t.total));
  const button = h('button.tl-play', { title: 'Play (Space)', 'aria-label': 'Play' }, '▶');
  const head = h('div.tl-head');
  const marks = h('div.tl-marks');
  const track = h('div.tl-track', { role: 'slider', tabindex: 0, 'aria-label': 'Playhead', 'aria-valuemin': 0, 'aria-valuemax': t.total.toFixed(3) }, marks, head);
  const label = h('span.tl-name');
  const notes = t.notes.length ? h('ul.tl-notes', t.notes.map((n) => h('li', (n.line ? 'line ' + n.line + ': ' : '') + n.why))) : null;
  const el = h('div.timeline-view', { 'data-vasp-at': entry.path },
    h('div.tl-stage', screen), h('div.tl-bar', button, time, length, track, label), notes);
  if (!t.clips.length) screen.append(h('p.tl-empty', 'Nothing to play yet: write lines like "0 picture.png".'));

  let ac = null;
  let c0 = 0;
  let t0 = 0;
  let session = { c0: 0, t0: 0 };
  let playing = false;
  let chosen = null;
  let frameId = 0;
  let timer = 0;
  const started = new Set();
  const sources = new Set();
  const inputs = new Map();
  const ended = [];
  const rawClock = () => (playing ? c0 + (ac.currentTime - t0) : c0);
  const clock = () => Math.min(t.total, rawClock());

  // schedule starts every play that begins before the clock is AHEAD seconds further.
  const schedule = () => {
    const now = rawClock();
    for (const c of t.clips) {
      if (c.kind !== 'sound' || !c.buffer) continue;
      for (const p of playsOf(c, now, now + AHEAD)) {
        const key = c.line + ':' + p.k;
        if (started.has(key)) continue;
        started.add(key);
        if (!inputs.has(c)) inputs.set(c, chain(ac, c, ac.destination));
        const late = Math.max(0, now - p.at);
        const src = startPlay(ac, c, inputs.get(c), ac.currentTime + Math.max(0, p.at - now), late);
        sources.add(src);
        // A play that ran to its end is noted with the clock of the run it belonged to.
        const run = session;
        src.onended = () => {
          sources.delete(src);
          if (!src.cut) ended.push({ line: c.line, k: p.k, clock: run.c0 + (ac.currentTime - run.t0), end: p.end });
        };
      }
    }
  };
  const silence = () => {
    for (const s of sources) { s.cut = true; try { s.stop(); } catch {} }
    sources.clear();
    started.clear();
  };

  const paint = () => {
    const now = clock();
    time.textContent = clockText(now);
    head.style.left = pct(t.total > 0 ? now / t.total : 0);
    track.setAttribute('aria-valuenow', now.toFixed(3));
    el.dataset.clock = now.toFixed(4);
    for (const c of t.clips) {
      const on = inPlay(c, now);
      const inside = now >= c.at && now < c.at + c.duration;
      if (c.kind === 'sound') { c.el.classList.toggle('on', !!on); c.el.classList.toggle('dim', inside && !on); continue; }
      c.el.hidden = !inside && !(now === t.total && c.at + c.duration === t.total && c.duration > 0);
      // A text outside its time that is all dim already needs no work on this frame.
      if (c.kind === 'text' && c.read && (on || c.lit)) readAt(c, on);
      const v = c.el.querySelector('video');
      if (v) keepVideo(c, v, on);
    }
    const pick = chosen || t.clips.filter((c) => inPlay(c, now)).at(-1);
    showMarks(pick);
  };
  const readAt = (c, on) => {
    if (!c.set) { c.set = true; c.el.firstChild.replaceWith(drawText(c)); }
    const at = on ? c.from + on.local * c.rate : -1;
    let last = null;
    for (const w of c.read.words) {
      const lit = w.at <= at;
      w.el.classList.toggle('lit', lit);
      if (lit) last = w.el;
    }
    c.lit = !!last;
    const box = c.el.firstChild;
    if (last && box.scrollHeight > box.clientHeight) box.scrollTop = last.offsetTop - box.clientHeight / 2;
  };
  const keepVideo = (c, v, on) => {
    if (!on) { if (!v.paused) v.pause(); return; }
    const want = c.from + on.local * c.rate;
    v.playbackRate = c.rate;
    if (Math.abs(v.currentTime - want) > 0.25) v.currentTime = want;
    if (playing && v.paused) v.play().catch(() => {});
    if (!playing && !v.paused) v.pause();
  };
  let marked = null;
  const showMarks = (c) => {
    if (c === marked) return;
    marked = c;
    if (!c || !(t.total > 0)) { fill(marks); label.textContent = ''; return; }
    const x = (s) => pct(Math.max(0, Math.min(1, s / t.total)));
    const full = c.buffer ? c.buffer.duration : c.to;
    const kids = [
      h('span.tl-cut', { style: { left: x(c.at - c.from / c.rate), width: pct(c.from / c.rate / t.total) } }),
      h('span.tl-span', { style: { left: x(c.at), width: pct(c.duration / t.total) } }),
      h('span.tl-cut', { style: { left: x(c.at + c.length), width: pct(Math.max(0, (full - c.to) / c.rate) / t.total) } }),
      h('span.tl-in', { style: { left: x(c.at) } }),
      h('span.tl-out', { style: { left: x(c.at + c.duration) } }),
    ];
    if (c.loop > 1) for (const p of playsOf(c, -Infinity, Infinity, 400)) kids.push(h('span.tl-loop', { style: { left: x(p.at) } }));
    if (c.read) {
      for (let k = 0; k < c.loop && kids.length < 1200; k++) {
        for (const l of c.read.lines) kids.push(h('span.tl-line-mark', { style: { left: x(c.at + k * c.period + (l.at - c.from) / c.rate) } }));
      }
    }
    fill(marks, kids);
    label.textContent = c.name;
  };

  const tick = () => {
    if (!playing) return;
    if (rawClock() >= t.total) {
      stop(t.total);
      return;
    }
    paint();
    frameId = requestAnimationFrame(tick);
  };
  const play = async () => {
    if (playing || !(t.total > 0)) return;
    if (!ac) ac = new AudioContext();
    if (ac.state !== 'running') await ac.resume().catch(() => {});
    if (c0 >= t.total) c0 = 0;
    t0 = ac.currentTime;
    session = { c0, t0 };
    playing = true;
    button.textContent = '❚❚';
    button.setAttribute('aria-label', 'Pause');
    el.classList.add('playing');
    schedule();
    timer = setInterval(schedule, 100);
    frameId = requestAnimationFrame(tick);
  };
  const stop = (at) => {
    const was = rawClock();
    playing = false;
    c0 = at != null ? at : Math.min(t.total, was);
    clearInterval(timer);
    cancelAnimationFrame(frameId);
    // At the end every play has run its course; only a pause or a seek cuts sounds short.
    if (at === t.total) started.clear();
    else silence();
    button.textContent = '▶';
    button.setAttribute('aria-label', 'Play');
    el.classList.remove('playing');
    if (at === t.total) el.dataset.ended = String(was);
    paint();
  };
  const seek = (s) => {
    const again = playing;
    if (playing) stop();
    c0 = Math.max(0, Math.min(t.total, s));
    paint();
    if (again) play();
  };
  const toggle = () => (playing ? stop() : play());

  button.addEventListener('click', toggle);
  track.addEventListener('pointerdown', (e) => {
    const at = (m) => {
      const r = track.getBoundingClientRect();
      seek(((m.clientX - r.left) / r.width) * t.total);
    };
    track.setPointerCapture(e.pointerId);
    at(e);
    const move = (m) => at(m);
    track.addEventListener('pointermove', move);
    track.addEventListener('pointerup', () => track.removeEventListener('pointermove', move), { once: true });
  });
  track.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowRight') seek(clock() + 1);
    else if (e.key === 'ArrowLeft') seek(clock() - 1);
    else return;
    e.preventDefault();
  });
  for (const c of t.clips) c.el.addEventListener('click', () => { chosen = chosen === c ? null : c; marked = undefined; paint(); });
  if (ctx && ctx.onCleanup) {
    ctx.onCleanup(bind(' ', () => { toggle(); }, 'Play or pause'));
    ctx.onCleanup(() => { if (playing) stop(); if (ac) ac.close().catch(() => {}); });
  }
  // What tests and the outline read: the clips, the clock, and the ends of sounds as heard.
  el.player = { timeline: t, clock, play, pause: () => stop(), seek, ended, get playing() { return playing; } };
  paint();
  return el;
}
