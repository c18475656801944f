// The views' own reading of file contents, without a page: sheets, link lines, zip directories, MIDI
// songs, visit days, and finding nodes in an outline.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseSheet } from '../../src/views/table.js';
import { linkLines } from '../../src/views/link.js';
import { zipEntries, findEnd } from '../../src/views/zip.js';
import { readMidi } from '../../src/views/midi.js';
import { visitDays } from '../../src/views/visits.js';
import { findNode, locate, tagOf, indexOf } from '../../src/views/nodes.js';
import { peaks } from '../../src/views/audio.js';

test('tables split lines and cells at their separator, skip blank lines, trim, and name the sheet', () => {
  const cases = [
    ['my-costs_2024.csv', 'a, b\n\n c ,d\n', ['a', 'b'], ['c', 'd'], 'my costs 2024'],
    ['t.tsv', 'a\tb c\n1\t2\n', ['a', 'b c'], ['1', '2'], 't'],
    ['p.PSV', 'x|y\n1|2', ['x', 'y'], ['1', '2'], 'p'],
  ];
  for (const [name, text, first, second, sheet] of cases) {
    const got = parseSheet(name, text);
    assert.deepEqual(got.rows, [first, second], name);
    assert.equal(got.name, sheet);
  }
});

test('link files: the first of each key wins', () => {
  assert.deepEqual(linkLines('Link: https://a.example/\nimage: pic.png\nlink: https://b.example/\nnot a line\n'),
    { link: 'https://a.example/', image: 'pic.png' });
});

test('a zip directory is read from its end record; a damaged one gives nothing', () => {
  const name = Buffer.from('dir/a.txt');
  const cd = Buffer.alloc(46 + name.length);
  cd.writeUInt32LE(0x02014b50, 0);
  cd.writeUInt16LE((3 << 11) | (4 << 5), 12); // 03:04
  cd.writeUInt16LE((44 << 9) | (5 << 5) | 6, 14); // 2024-05-06
  cd.writeUInt32LE(7, 20);
  cd.writeUInt32LE(12, 24);
  cd.writeUInt16LE(name.length, 28);
  name.copy(cd, 46);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(cd.length, 12);
  end.writeUInt32LE(100, 16);
  const tail = Buffer.concat([Buffer.from('junk'), end]);
  assert.deepEqual(findEnd(new Uint8Array(tail)), { count: 1, size: cd.length, at: 100 });
  assert.deepEqual(zipEntries(new Uint8Array(cd), 1), [{ name: 'dir/a.txt', size: 12, packed: 7, method: 0, offset: 0, date: '2024-05-06 03:04' }]);
  assert.equal(zipEntries(new Uint8Array(cd.subarray(0, 40)), 1), null);
  assert.equal(findEnd(new Uint8Array(20)), null);
});

test('MIDI: notes with their times under tempo changes and running status; damage gives an empty song', () => {
  // Division 96; tempo 1 s a beat; note 60 for one beat, then (running status) 64 for half a beat.
  const track = [0, 0xff, 0x51, 3, 0x0f, 0x42, 0x40, 0, 0x90, 60, 100, 96, 60, 0, 0, 64, 90, 48, 0x80, 64, 0, 0, 0xff, 0x2f, 0];
  const b = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, track.length, ...track];
  const song = readMidi(new Uint8Array(b));
  assert.deepEqual(song.notes.map((n) => [n.key, n.start, n.end]), [[60, 0, 1], [64, 1, 1.5]]);
  assert.equal(song.length, 1.5);
  for (const bad of [[], [1, 2, 3], b.slice(0, 20)]) assert.deepEqual(readMidi(new Uint8Array(bad)).notes, []);
});

test('visit days carry their pages in order', () => {
  const days = visitDays('2024-05-02 3 people 7 pages\n  / 5\n  /about 2\n2024-05-01 1 people 1 pages\n  / 1\n');
  assert.deepEqual(days.map((d) => [d.day, d.people, d.views, d.pages.length]), [['2024-05-02', 3, 7, 2], ['2024-05-01', 1, 1, 1]]);
  assert.deepEqual(days[0].pages[1], ['/about', 2]);
});

test('nodes are found by their path, and a span by the deepest node overlapping it', () => {
  const roots = [
    { name: 'h1[0]', size: 8 },
    { name: 'ul[1]', at: 9, size: 12, kids: [{ name: 'li[0]', at: 9, size: 5 }, { name: 'li[1]', at: 15, size: 6 }] },
  ];
  assert.equal(findNode(roots, 'UL[1]/li[1]').at, 15);
  assert.equal(findNode(roots, 'ul[1]/li[2]'), null);
  assert.equal(locate(roots, 16, 17), 'ul[1]/li[1]');
  assert.equal(locate(roots, 3), 'h1[0]');
  assert.equal(locate(roots, 50), null);
  assert.deepEqual([tagOf('h2[3]'), indexOf('h2[3]')], ['h2', 3]);
});

test('a waveform takes the loudest sample of each slice', () => {
  assert.deepEqual([...peaks(new Float32Array([0.1, -0.5, 0.2, 0.3, -0.9, 0]), 3)].map((x) => Math.round(x * 10) / 10), [0.5, 0.3, 0.9]);
});

test('the glyph lab reads a font source and draws outlines from their points', async () => {
  const { readPlist, outline } = await import('../../src/views/lab.js');
  const { default: glyphs } = await import('../../src/views/glyphs.js');
  const blank = readPlist(glyphs.blank);
  assert.equal(blank.familyName, 'New Font');
  assert.equal(blank.fontMaster[0].id, 'm01');
  assert.deepEqual(blank.fontMaster[0].metricValues.map((m) => m.pos), ['800', '700', '500', undefined, '-200']);
  const font = readPlist('{ glyphs = ({ glyphname = "A"; // a comment\n layers = ({ layerId = m01; shapes = ({ closed = 1; nodes = ((0,0,l),(10,5,o),(20,5,o),(30,0,c),(15,40,l)); }); width = 30; }); }); }');
  assert.equal(outline(font.glyphs[0].layers[0]), 'M15 40L0 0C10 5 20 5 30 0L15 40Z');
  for (const bad of ['{ a = (1, 2', '{ a = "open', '{ a 1; }']) assert.throws(() => readPlist(bad), bad);
});
