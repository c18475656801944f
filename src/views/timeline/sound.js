// Sound clips on Web Audio: each play's chain (fade, gain, filters, pan, the room send), the plays a
// clip makes, and the room every timeline shares.

// playsOf lists a clip's plays that sound between from and to (timeline seconds) as {k, at, end},
// at most cap of them: a clip may loop a million times without the tab listing them all.
export function playsOf(clip, from = -Infinity, to = Infinity, cap = 10000) {
  const out = [];
  if (!(clip.length > 0) || !(clip.period > 0)) return out;
  const first = Math.max(0, Math.floor((from - clip.at - clip.length) / clip.period));
  for (let k = first; k < clip.loop && out.length < cap; k++) {
    const at = clip.at + k * clip.period;
    if (at >= to) break;
    if (at + clip.length > from) out.push({ k, at, end: at + clip.length });
  }
  return out;
}

// envelope: the fade level t seconds into a play of the given length.
export function envelope(t, length, [rise, fall]) {
  const a = rise > 0 ? t / rise : 1;
  const b = fall > 0 ? (length - t) / fall : 1;
  return Math.max(0, Math.min(1, a, b));
}

const rooms = new WeakMap();
// room: a convolver whose impulse is 1.8 s of stereo noise decaying as (1 − i/n)^3, one per context.
function room(ac, out) {
  let r = rooms.get(ac);
  if (r) return r;
  const n = Math.round(1.8 * ac.sampleRate);
  const impulse = ac.createBuffer(2, n, ac.sampleRate);
  for (let ch = 0; ch < 2; ch++) {
    const d = impulse.getChannelData(ch);
    for (let i = 0; i < n; i++) d[i] = (Math.random() * 2 - 1) * Math.pow(1 - i / n, 3);
  }
  r = ac.createConvolver();
  r.buffer = impulse;
  r.connect(out);
  rooms.set(ac, r);
  return r;
}

// chain builds gain → high-pass → low-pass → pan → out for a clip, with the room send; it returns
// the node a play feeds.
export function chain(ac, clip, out) {
  const p = clip.params;
  const gain = ac.createGain();
  gain.gain.value = p.gain ?? 1;
  let end = gain;
  const link = (node) => { end.connect(node); end = node; };
  if (p.hp != null) { const f = ac.createBiquadFilter(); f.type = 'highpass'; f.frequency.value = p.hp; link(f); }
  if (p.lp != null) { const f = ac.createBiquadFilter(); f.type = 'lowpass'; f.frequency.value = p.lp; link(f); }
  if (p.pan != null) {
    const two = ac.createGain();
    two.channelCount = 2;
    two.channelCountMode = 'explicit';
    two.channelInterpretation = 'speakers';
    link(two);
    const split = ac.createChannelSplitter(2);
    const merge = ac.createChannelMerger(2);
    const left = ac.createGain();
    const right = ac.createGain();
    left.gain.value = Math.min(1, 1 - p.pan);
    right.gain.value = Math.min(1, 1 + p.pan);
    two.connect(split);
    split.connect(left, 0);
    split.connect(right, 1);
    left.connect(merge, 0, 0);
    right.connect(merge, 0, 1);
    end = merge;
  }
  end.connect(out);
  if (p.verb) {
    const send = ac.createGain();
    send.gain.value = p.verb;
    end.connect(send);
    send.connect(room(ac, out));
  }
  return gain;
}

// startPlay starts one play of a clip whose buffer is known: `late` seconds into it, at context
// time `when`. It returns the source (stopped after the play's length).
export function startPlay(ac, clip, input, when, late) {
  const src = ac.createBufferSource();
  src.buffer = clip.buffer;
  src.playbackRate.value = clip.rate;
  let into = input;
  if (clip.params.fade) {
    const env = ac.createGain();
    const f = clip.params.fade;
    const L = clip.length;
    const peak = f[0] + f[1] > 0 ? (L * f[0]) / (f[0] + f[1]) : 0;
    const marks = [late, f[0], L - f[1], peak, L].filter((t) => t >= late && t <= L).sort((a, b) => a - b);
    env.gain.setValueAtTime(envelope(late, L, f), when);
    for (const t of marks) env.gain.linearRampToValueAtTime(envelope(t, L, f), when + t - late);
    env.connect(input);
    into = env;
  }
  src.connect(into);
  src.start(when, clip.from + late * clip.rate);
  src.stop(when + clip.length - late);
  return src;
}

// mixDown renders sound clips offline into one buffer as long as total.
export async function mixDown(clips, total, sampleRate = 44100) {
  const sounds = clips.filter((c) => c.buffer && c.length > 0);
  const stereo = sounds.some((c) => c.params.pan != null || c.buffer.numberOfChannels > 1);
  const frames = Math.max(1, Math.ceil(total * sampleRate));
  const ac = new OfflineAudioContext(stereo ? 2 : 1, frames, sampleRate);
  for (const c of sounds) {
    const input = chain(ac, c, ac.destination);
    for (const play of playsOf(c)) startPlay(ac, c, input, play.at, 0);
  }
  return ac.startRendering();
}
