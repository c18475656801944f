// Laying clips out: which clip lines are kept, the loose timeline of a folder, what kind each clip
// is, how clips stack and where sounds without a frame are shelved. Nothing here touches the page.
import { parseTimeline, parseSource } from './parse.js';

// kindOf: "text" reads itself, "sound" is heard (a timeline mixed down), anything else is seen.
export function kindOf(viewName) {
  if (viewName === 'text') return 'text';
  if (viewName === 'audio' || viewName === 'timeline') return 'sound';
  return 'picture';
}

// arrange reads a timeline's text against the rows of its folder dir. A bare name is kept only
// when that file is in the folder; an empty text plays the folder loose, end to end, in listing order.
export function arrange(text, rows, dir, self) {
  const parsed = parseTimeline(text, dir);
  const here = new Set(rows.filter((r) => !r.dir).map((r) => r.name));
  const dropped = [];
  const clips = parsed.clips.filter((c) => {
    if (c.raw.includes('/') || here.has(c.raw)) return true;
    dropped.push({ line: c.line, why: 'no file "' + c.raw + '" beside the timeline' });
    return false;
  });
  let loose = false;
  if (!clips.length && !(text || '').trim()) {
    loose = true;
    rows.filter((r) => !r.dir && r.name !== self).forEach((r, i) => {
      clips.push({ line: i + 1, at: 0, src: r.name, ...parseSource(r.name, dir) });
    });
  }
  return { canvas: parsed.canvas, clips, loose, notes: [...parsed.skipped, ...dropped].sort((a, b) => a.line - b.line) };
}

// endToEnd lays the clips of a loose timeline one after another, once their durations are known.
export function endToEnd(clips) {
  let t = 0;
  for (const c of clips) { c.at = t; t += c.duration || 0; }
  return clips;
}

const RANK = { picture: 0, text: 1, sound: 2 };

// stack gives each clip its layer: every sound above every text above every picture; within a kind
// a later start lies above, and with equal starts the later line. clips must be in start order.
export function stack(clips) {
  clips.forEach((c, i) => { c.z = RANK[c.kind || 'picture'] * 100000 + i + 1; });
  return clips;
}

// shelve puts sounds without a frame into lanes along the bottom, one per distinct file in the order
// the files first play; boxes are fractions of the frame: {x, y, w, h}.
export function shelve(clips, total) {
  const sounds = clips.filter((c) => c.kind === 'sound' && !c.params.xywh);
  const files = [];
  for (const c of [...sounds].sort((a, b) => a.at - b.at)) {
    const key = (c.place || '') + ':' + c.path;
    if (!files.includes(key)) files.push(key);
  }
  const lane = Math.min(0.16, 1 / Math.max(1, files.length));
  for (const c of sounds) {
    const k = files.indexOf((c.place || '') + ':' + c.path);
    c.box = {
      x: total > 0 ? c.at / total : 0,
      y: 1 - (k + 1) * lane,
      w: total > 0 ? c.duration / total : 0,
      h: lane,
    };
  }
  for (const c of clips) {
    if (c.kind === 'sound' && c.params.xywh) {
      const [x, y, w] = c.params.xywh;
      c.box = { x: x / 100, y: y / 100, w: w / 100, h: (w * 0.16) / 100 };
    }
  }
  return clips;
}

// frameOf: the box of a seen or read clip in fractions of the canvas. With xywh the height follows
// the source's shape (aspect = width / height); without, a picture is centred and contained.
export function frameOf(clip, canvas, aspect) {
  const [cw, ch] = canvas;
  const a = aspect > 0 ? aspect : cw / ch;
  if (clip.params.xywh) {
    const [x, y, w] = clip.params.xywh;
    const h = clip.kind === 'text' && clip.params.xywh[3] ? clip.params.xywh[3] : (w / 100) * cw / a / ch * 100;
    return { x: x / 100, y: y / 100, w: w / 100, h: h / 100 };
  }
  if (clip.kind === 'text') return { x: 0, y: 0, w: 1, h: 1 };
  const fitW = Math.min(1, (ch * a) / cw);
  const fitH = Math.min(1, cw / a / ch);
  return { x: (1 - fitW) / 2, y: (1 - fitH) / 2, w: fitW, h: fitH };
}
