// Books: the index's look and scopes, the manuscript's items, spreads and the binding.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readIndex, lookOf, binding, nameKey } from '../../src/views/book/look.js';
import { readManuscript, inline } from '../../src/views/book/manuscript.js';
import { typeset, wrap } from '../../src/views/book/layout.js';

// Every character is half the type size wide: enough to know how many lines a text takes.
const measure = (t, f) => t.length * f.size * 0.5;

test('one page line gives the whole look by its defaults, rounded to hundredths', () => {
  const l = lookOf(readIndex('page 210x297').own);
  assert.deepEqual([l.page, l.margin, l.gutter, l.size, l.lead, l.opening, l.bleed], [[210, 297], 21, 21, 4.77, 6.92, 65.63, 3]);
  assert.deepEqual([l.body, l.display, l.paper, l.ink, l.sheet, l.board, l.tilt], [null, null, '#fff', '#111', 0.1, 0, 0]);
  const empty = lookOf(readIndex('').own);
  assert.deepEqual([empty.page, empty.margin, empty.size, empty.opening], [[151, 216], 15.1, 3.43, 47.19]);
  const set = lookOf(readIndex('margin 18\nsize 4.5/6.6\ngutter 25\n').own);
  assert.deepEqual([set.margin, set.gutter, set.size, set.lead], [18, 25, 4.5, 6.6]);
});

test('an indented block changes only its own spread, and names match without case, emphasis or marks', () => {
  const idx = readIndex('paper #f6f1e7\n\n**The Hill**\n  paper #0B3C8A\n  size 6\n  margin 30\n\n✓ sea walls hill.jpg\nphotos/Dawn.jpg bleed\ncover wrap.png\nnospace\n');
  assert.deepEqual(idx.own, { paper: '#f6f1e7' });
  assert.deepEqual(Object.keys(idx.scopes), ['the hill']);
  const hill = lookOf(idx.own, idx.scopes['the hill']);
  assert.deepEqual([hill.paper, hill.size, hill.lead, hill.margin, hill.gutter], ['#0B3C8A', 6, 8.7, 30, 30]);
  assert.equal(lookOf(idx.own).paper, '#f6f1e7');
  assert.deepEqual(idx.hangs, { 'sea walls': 'hill.jpg', cover: 'wrap.png' });
  assert.deepEqual(idx.fits, { 'photos/dawn.jpg': 'bleed' });
  assert.equal(nameKey('• _The_ Hill'), 'the hill');
});

test('values that do not read are named by their line, and the rest of the index still counts', () => {
  const idx = readIndex('page A4\nmargin wide\nsize 5\n');
  assert.deepEqual(idx.notes.map((n) => n.line), [1, 2]);
  assert.equal(lookOf(idx.own).size, 5);
  assert.deepEqual(lookOf(idx.own).page, [151, 216]);
});

test('the manuscript is read line by line into items, comments skipped', () => {
  const md = '<!-- a note\nover lines -->\n# Title\n## Chapter\n### Sub\n#### Deeper\n> said\n- one\n* [x] two\n3) three\n12. twelve\n***\n![A **bold** cap](pics/a.png)\ntext <!-- gone --> here\n----\nplain';
  const items = readManuscript(md);
  assert.deepEqual(items.map((i) => i.kind), ['title', 'chapter', 'subhead', 'subhead', 'quote', 'item', 'item', 'item', 'item', 'turn', 'picture', 'para', 'turn', 'para']);
  assert.deepEqual(items.filter((i) => i.kind === 'item').map((i) => [i.mark, i.text]), [['—', 'one'], ['—', 'two'], ['3.', 'three'], ['12.', 'twelve']]);
  assert.equal(items[3].text, 'Deeper');
  assert.equal(items[10].path, 'pics/a.png');
  assert.equal(items[11].text, 'text here');
});

test('inline emphasis becomes styled runs; code is plain and links keep their words', () => {
  assert.deepEqual(inline('a **b** _c_ `*d*` [e](http://x) ![f](g.png) snake_case'), [
    { text: 'a ', b: false, i: false }, { text: 'b', b: true, i: false }, { text: ' ', b: false, i: false },
    { text: 'c', b: false, i: true }, { text: ' *d* e f snake_case', b: false, i: false }]);
});

test('words wrap greedily at the column width', () => {
  const lines = wrap(inline('aaaa bbbb cccc dddd'), 5, { size: 1 }, measure);
  assert.deepEqual(lines.map((l) => l.segs.map((s) => s.text).join('')), ['aaaa bbbb', 'cccc dddd']);
});

// A manuscript of one chapter with n paragraphs of 40 characters: at page 100x100 each column is
// 80 mm wide (margin 10) and a paragraph 60 mm, so each is one line and takes a lead and a half:
// nine to a page of 80 mm with leads of 6 mm, eighteen to a spread.
const chapter = (n) => '## One\n' + Array.from({ length: n }, () => 'x'.repeat(40)).join('\n\n');

test('spreads are made odd: one text spread gets a blank one after it, two do not', () => {
  const idx = readIndex('page 100x100\nmargin 10\nsize 3/6\n');
  const one = typeset(readManuscript(chapter(10)), idx, { measure });
  assert.deepEqual(one.spreads.map((s) => s.type + (s.blank ? '-blank' : '')), ['opening', 'text', 'text-blank']);
  assert.equal(typeset(readManuscript(chapter(18)), idx, { measure }).spreads.length, 3);
  const two = typeset(readManuscript(chapter(19)), idx, { measure });
  assert.deepEqual(two.spreads.map((s) => s.type + (s.blank ? '-blank' : '')), ['opening', 'text', 'text']);
  assert.equal(two.spreads[2].lines.length, 1);
  assert.deepEqual(two.spreads.map((s) => s.page), [0, 2, 4]);
  // The first text spread is full on both pages before the second takes any line.
  const t = two.spreads[1];
  assert.ok(t.lines.some((l) => l.x < 50) && t.lines.some((l) => l.x > 100));
  assert.ok(t.lines.every((l) => l.y <= 90));
});

test('titles take their byline, turns end spreads, fitted pictures take plates, the cover comes first', () => {
  const idx = readIndex('page 100x100\nmargin 10\nsize 3/6\ncover wrap.png\nbig.jpg spread\nthe end art.html\n');
  const md = '# The Book\nby Ann\nand Bob\n## The Start\n### a\nwords\n---\nmore\n![](big.jpg)\n![small](s.png)\n## The End\n';
  const b = typeset(readManuscript(md), idx, { measure, aspectOf: (p) => (p === 's.png' ? 2 : null) });
  assert.deepEqual(b.spreads.map((s) => s.type), ['cover', 'opening', 'opening', 'text', 'text', 'plate', 'text', 'opening']);
  assert.equal(b.spreads[1].byline.length, 2);
  assert.deepEqual(b.spreads[2].subs, ['a']);
  assert.equal(b.spreads[5].fit, 'spread');
  const pic = b.spreads[6].pics[0];
  assert.deepEqual([pic.w, pic.h], [80, 40]);
  assert.equal(b.spreads[7].hang, 'art.html');
  assert.equal(b.bind.leaves, 8);
});

test('the binding follows the boards and the leaf count', () => {
  const look = (s) => lookOf(readIndex(s).own);
  const cases = [
    // [index, spreads, with a cover, kind, spine]
    ['board 2', 5, false, 'cased', (6 - 2) * 0.1 + 4],
    ['board 0', 31, false, 'stapled', 0],
    ['board 0', 34, false, 'glued', (35 - 2) * 0.1 + 0.2],
    ['sheet 0.2\nboard 0.5', 40, true, 'glued', (40 - 2) * 0.2 + 1],
  ];
  for (const [idx, n, cover, kind, spine] of cases) {
    const b = binding(look(idx), n, cover);
    assert.equal(b.kind, kind, idx);
    assert.ok(Math.abs(b.spine - spine) < 1e-9, idx + ': spine ' + b.spine);
  }
  const cased = binding(look('page 200x100\nboard 2'), 5, false);
  assert.deepEqual([cased.square, cased.pinch, cased.rise], [4, 0.4, 0.6]);
});
