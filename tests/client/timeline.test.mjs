// Timeline text: clip lines, fragments, times, the reading pace, which clips are kept and how they stack.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseTimeline, parseSource, timeClip, totalOf, clockText } from '../../src/views/timeline/parse.js';
import { partOf, pace } from '../../src/views/timeline/pace.js';
import { arrange, stack, shelve, endToEnd, frameOf } from '../../src/views/timeline/arrange.js';
import { envelope, playsOf } from '../../src/views/timeline/sound.js';

const near = (a, b, msg) => assert.ok(Math.abs(a - b) < 1e-9, `${msg}: ${a} is not ${b}`);
const rows = (...names) => names.map((name) => ({ name, dir: name.endsWith('/') }));

test('the canvas is the first size line anywhere, clip lines are kept in start order and the rest is ignored', () => {
  const t = parseTimeline('a note\n  2  b.png  \n1280x720\n0 a.png\n640x480\n2 c.png\n1.2.3 d.png\n12\nx 1 e.png\n', 'dir');
  assert.deepEqual(t.canvas, [1280, 720]);
  assert.deepEqual(t.clips.map((c) => [c.at, c.path]), [[0, 'dir/a.png'], [2, 'dir/b.png'], [2, 'dir/c.png']]);
  assert.deepEqual(t.skipped.map((s) => s.line), [7, 8]);
  assert.deepEqual(parseTimeline('').canvas, [1920, 1080]);
});

test('sources resolve against the folder or name another place, and fragments read their parameters', () => {
  assert.deepEqual(parseSource('./a/../b/./c.wav', 'x/y').path, 'x/y/b/c.wav');
  assert.deepEqual(parseSource('../up.png', 'x/y').path, 'x/up.png');
  const other = parseSource('@ann/sounds/rain.wav#gain=0.4&fade=2,2', 'x');
  assert.equal(other.place, 'ann/sounds');
  assert.equal(other.path, 'rain.wav');
  assert.deepEqual(other.params, { gain: 0.4, fade: [2, 2] });
  const p = parseSource('shot.mp4#t=2,6&xywh=percent:0,0,50,50&loop=2.6&pitch=oops&wat=1&pan=-1&id=verse-2', '').params;
  assert.deepEqual(p, { from: 2, to: 6, xywh: [0, 0, 50, 50], loop: 2.6, pan: -1, id: 'verse-2' });
  assert.equal(parseSource('a.png#x=1#y', '').path, 'a.png');
});

test('a clip lasts its cut over its rate, times its plays', () => {
  const clip = (src, at = 0) => ({ at, ...parseSource(src, '') });
  const cases = [
    // [source, source length (null for a still), length, duration]
    ['shot.mp4#t=2,6&xywh=percent:0,0,50,50', 30, 4, 4],
    ['still.png', null, 4, 4],
    ['still.png#t=1', null, 4, 4],
    ['drums.wav#t=0,3.158&loop=8', 10, 3.158, 25.264],
    ['kick.wav#every=3.158&loop=88', 0.4, 0.4, 3.158 * 88],
    ['hit.wav#pitch=12', 3, 1.5, 1.5],
    ['hit.wav#pitch=-4', 3, 3 * Math.pow(2, 4 / 12), 3 * Math.pow(2, 4 / 12)],
    ['hit.wav#loop=0.2', 2, 2, 2],
  ];
  for (const [src, full, length, duration] of cases) {
    const c = timeClip(clip(src), full, { still: full == null });
    near(c.length, length, src + ' length');
    near(c.duration, duration, src + ' duration');
  }
  const shot = timeClip(clip('shot.mp4#t=2,6', 2.5), 30);
  assert.deepEqual([shot.at, shot.from, shot.to], [2.5, 2, 6]);
  assert.equal(timeClip(clip('gone.wav'), null, { failed: true }).duration, 0);
  const kick = timeClip(clip('kick.wav#every=3.158&loop=88'), 0.4);
  const plays = playsOf(kick);
  assert.equal(plays.length, 88);
  near(plays[87].at, 87 * 3.158, 'last hit');
  // Plays are listed for a window of time only, so a clip looping without end lists a few.
  assert.deepEqual(playsOf(kick, 10, 13).map((p) => p.k), [4]);
  const endless = timeClip(clip('tick.wav#every=0.001&loop=1000000000'), 0.0005);
  assert.equal(playsOf(endless, 5, 5.01).length, 10);
  assert.equal(playsOf(endless).length, 10000);
  near(totalOf([timeClip(clip('a.png', 3), null, { still: true }), kick]), 3.158 * 88, 'total');
  assert.equal(totalOf([]), 0);
  assert.deepEqual([clockText(0), clockText(59.99), clockText(61), clockText(3600)], ['0:00', '0:59', '1:01', '60:00']);
});

test('a text is paced word by word, with rests, catches, beats and breaths', () => {
  near(pace(['Hello, world.']).length, 0.16 + 0.25 + 0.2 + 0.16 + 0.25 + 0.45 + 0.3, 'two words');
  near(pace(['- *Hello*, "world!"']).length, 1.77, 'marks and quotes');
  near(pace(['---', '']).length, 1, 'two beats');
  near(pace(['1. go…']).length, 0.16 + 0.1 + 0.45 + 0.3, 'numbered');
  const p = pace(['one two', 'three']);
  assert.deepEqual(p.words.map((w) => w.word), ['one', 'two', 'three']);
  near(p.words[1].at, 0.31, 'second word');
  near(p.lines[1].at, 0.31 + 0.31 + 0.3, 'second line');
});

test('an id reads only what stands under its heading', () => {
  const lyrics = '# Song\nintro\n## Verse 1\none\n## verse 2\n\ntwo\n### aside\nthree\n\n## Chorus\nfour\n# Next\nfive';
  assert.deepEqual(partOf(lyrics, 'verse-2'), ['two', 'three']);
  assert.deepEqual(partOf(lyrics, 'song'), ['intro', 'one', '', 'two', 'three', '', 'four']);
  assert.deepEqual(partOf(lyrics, 'nothing'), []);
  assert.deepEqual(partOf('\n\n# T\nword\n\n', undefined), ['word']);
});

test('bare names are kept only when the file is beside the timeline; an empty text plays its folder end to end', () => {
  const here = rows('a.png', 'b.mp4', 'c.wav', 'sub/', 'index.timeline');
  const kept = arrange('0 a.png\n1 gone.png\n2 ../elsewhere/x.png\n3 c.wav#gain=2', here, 'f', 'index.timeline');
  assert.deepEqual(kept.clips.map((c) => c.path), ['f/a.png', 'elsewhere/x.png', 'f/c.wav']);
  assert.deepEqual(kept.notes.map((n) => n.line), [2]);
  assert.equal(kept.loose, false);

  const loose = arrange('  \n', here, 'f', 'index.timeline');
  assert.equal(loose.loose, true);
  assert.deepEqual(loose.clips.map((c) => c.path), ['f/a.png', 'f/b.mp4', 'f/c.wav']);
  const timed = [timeClip(loose.clips[0], null, { still: true }), timeClip(loose.clips[1], 6), timeClip(loose.clips[2], 2)];
  assert.deepEqual(endToEnd(timed).map((c) => c.at), [0, 4, 10]);
  assert.equal(arrange('0 gone.png', here, 'f', 'index.timeline').clips.length, 0);
});

test('sounds lie above texts above pictures, later lines above earlier, and frameless sounds share lanes', () => {
  const clips = [
    { at: 0, kind: 'sound', path: 'a.wav', params: {}, duration: 5 },
    { at: 0, kind: 'picture', params: {}, duration: 4 },
    { at: 0, kind: 'picture', params: {}, duration: 4 },
    { at: 1, kind: 'text', params: {}, duration: 2 },
    { at: 2, kind: 'sound', path: 'b.wav', params: {}, duration: 3 },
    { at: 5, kind: 'sound', path: 'a.wav', params: {}, duration: 5 },
    { at: 6, kind: 'sound', path: 'c.wav', params: { xywh: [10, 20, 50, 0] }, duration: 1 },
  ];
  stack(clips);
  assert.ok(clips[2].z > clips[1].z && clips[3].z > clips[2].z && clips[0].z > clips[3].z && clips[4].z > clips[0].z);
  shelve(clips, 10);
  assert.deepEqual(clips[0].box, { x: 0, y: 1 - 0.16, w: 0.5, h: 0.16 });
  assert.deepEqual(clips[4].box, { x: 0.2, y: 1 - 0.32, w: 0.3, h: 0.16 });
  assert.equal(clips[5].box.y, clips[0].box.y);
  near(clips[6].box.h, 0.08, 'framed sound height');
  const many = Array.from({ length: 10 }, (_, i) => ({ at: i, kind: 'sound', path: i + '.wav', params: {}, duration: 1 }));
  near(shelve(many, 10)[0].box.h, 0.1, 'ten lanes');
});

test('pictures are contained in the canvas unless framed, and a frame takes the shape of its source', () => {
  const tall = frameOf({ kind: 'picture', params: {} }, [1920, 1080], 0.5);
  near(tall.h, 1, 'tall fills the height');
  near(tall.w, (1080 * 0.5) / 1920, 'tall width');
  near(tall.x, (1 - tall.w) / 2, 'centred');
  const framed = frameOf({ kind: 'picture', params: { xywh: [0, 0, 50, 50] } }, [1920, 1080], 16 / 9);
  assert.deepEqual([framed.x, framed.y, framed.w], [0, 0, 0.5]);
  near(framed.h, 0.5, 'framed height');
});

test('a fade rises and falls linearly within each play', () => {
  assert.deepEqual([0, 1, 2, 5, 9, 10].map((t) => envelope(t, 10, [2, 2])), [0, 0.5, 1, 1, 0.5, 0]);
  assert.equal(envelope(1, 2, [2, 2]), 0.5);
  assert.equal(envelope(3, 10, [0, 0]), 1);
});
