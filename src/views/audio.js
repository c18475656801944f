// The audio view: the browser's player over a waveform of the sound; an empty file offers a microphone
// recording, and one the browser cannot decode says so.
import { h, fill, note } from '../core/dom.js';
import { recorder } from '../core/record.js';
import { originOf } from '../server.js';
import { fileUrl } from './file.js';
import { canvasSize } from './kit.js';
import './look.js';

// peaks: the largest magnitude in each of n slices of the first channel.
export function peaks(samples, n) {
  const out = new Float32Array(n);
  const per = Math.max(1, Math.floor(samples.length / n));
  for (let i = 0; i < n; i++) {
    let m = 0;
    for (let j = i * per, e = Math.min(samples.length, j + per); j < e; j++) m = Math.max(m, Math.abs(samples[j]));
    out[i] = m;
  }
  return out;
}

async function wave(canvas, url, player) {
  let buf;
  try {
    const bytes = await (await fetch(url)).arrayBuffer();
    buf = await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes);
  } catch {
    return false;
  }
  const w = canvas.width = canvasSize(canvas.clientWidth || 800);
  const ht = canvas.height = canvasSize(canvas.clientHeight || 120);
  const g = canvas.getContext('2d');
  const p = peaks(buf.getChannelData(0), w);
  g.fillStyle = getComputedStyle(canvas).color;
  for (let x = 0; x < w; x++) {
    const y = p[x] * ht / 2;
    g.fillRect(x, ht / 2 - y, 1, Math.max(1, 2 * y));
  }
  canvas.onclick = (e) => {
    if (player.duration) player.currentTime = player.duration * (e.offsetX / canvas.clientWidth);
  };
  return true;
}

function draw(el, entry, fresh) {
  if (!entry.size) {
    return fill(el, note('An empty sound.'), recorder(originOf(entry), entry.file, 'audio', () => { entry.size = 1; draw(el, entry, true); }));
  }
  const url = fileUrl(entry, fresh);
  const player = h('audio.player', { controls: true, preload: 'metadata', src: url });
  const canvas = h('canvas.waveform');
  const bad = note('This sound could not be played.', 'bad');
  bad.hidden = true;
  player.addEventListener('error', () => { bad.hidden = false; });
  fill(el, h('h2.media-name', { text: entry.name }), canvas, player, bad);
  requestAnimationFrame(() => wave(canvas, url, player).then((ok) => { if (!ok) { canvas.remove(); bad.hidden = false; } }));
}

export default {
  name: 'audio',
  glyph: 'audio',
  ext: ['m4a', 'mp3', 'wav', 'ogg', 'flac', 'aac'],
  read: 'lazy',
  blank: '',
  render(entry) {
    const el = h('div.audio-view.media-view', { 'data-vasp-at': entry.path });
    draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(() => draw(el, entry, true));
  },
};
