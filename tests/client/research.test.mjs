// Research boards: which keys a card answers to, which texts name which cards, and a layout that
// settles the same way every time.
import test from 'node:test';
import assert from 'node:assert/strict';
import { earOf, hears, tiesOf } from '../../src/views/research/ties.js';
import { field, settle, fit, curve, K } from '../../src/views/research/settle.js';

test('a card answers to its name, its name with spaces, and its name, title, link and url lines', () => {
  assert.deepEqual(earOf('solar-panels.md', ''), ['solar-panels', 'solar panels']);
  assert.deepEqual(earOf('faq.md', 'title: Grid Storage\n  URL: https://x.org/a\nlink:\nnot a title: no'), ['grid storage', 'https://x.org/a']);
  assert.deepEqual(earOf('a__b--c.txt', ''), ['a__b--c', 'a b c']);
  assert.deepEqual(earOf('notes', ''), ['notes']);
});

test('a key is heard as a word of its own, an "s" may follow', () => {
  const panels = earOf('solar-panels.md', '');
  const cases = [
    ['We fit Solar panels.', true], ['the solar-panelss arrived', true], ['solar-panels', true],
    ['nonsolar panels', false], ['solar panelsx', false], ['solar  panels', false],
  ];
  for (const [text, want] of cases) assert.equal(hears(panels, text), want, text);
  assert.equal(hears(earOf('rocket.png', ''), 'two rockets'), true);
  assert.equal(hears(earOf('faq.md', ''), 'see the faq'), false);
});

test('cards that name each other are one tie marked both ways', () => {
  const cards = [
    { name: 'storage.md', text: 'title: Grid storage\nfor solar panels' },
    { name: 'solar-panels.md', text: 'they feed grid storage and rockets' },
    { name: 'rocket.png', text: '' },
    { name: 'alone.txt', text: 'nobody' },
  ];
  assert.deepEqual(tiesOf(cards), [{ from: 0, to: 1, both: true }, { from: 1, to: 2, both: false }]);
});

test('the same cards and ties settle to the same places, apart, and fit the view', () => {
  const ties = [{ from: 0, to: 1, both: true }, { from: 1, to: 2, both: false }];
  const a = settle(field(6, ties));
  const b = settle(field(6, ties));
  assert.ok(a.done);
  assert.deepEqual(a.cards.map((c) => [c.x, c.y]), b.cards.map((c) => [c.x, c.y]));
  for (let i = 0; i < 6; i++) for (let j = i + 1; j < 6; j++) {
    const [p, q] = [a.cards[i], a.cards[j]];
    assert.ok(Math.abs(p.x - q.x) >= K.width - 1 || Math.abs(p.y - q.y) >= K.height - 1, `cards ${i} and ${j} overlap`);
  }
  const tied = Math.hypot(a.cards[0].x - a.cards[1].x, a.cards[0].y - a.cards[1].y);
  assert.ok(tied < 700, 'tied cards stay near their rest length: ' + tied);
  const v = fit(a, 800, 600);
  assert.ok(v.scale > 0 && v.scale <= 1);
  for (const c of a.cards) {
    const x = (c.x - c.w / 2) * v.scale + v.x;
    const y = (c.y - c.h / 2) * v.scale + v.y;
    assert.ok(x >= K.edge - 1e-6 && y >= K.edge - 1e-6 && x + c.w * v.scale <= 800 - K.edge + 1e-6 && y + c.h * v.scale <= 600 - K.edge + 1e-6);
  }
  const one = settle(field(1, []));
  assert.deepEqual(fit(one, 800, 600).scale, 1);
});

test('a tie runs from edge to edge, bent across by 0.09 of its length', () => {
  const q = curve({ x: 0, y: 0, w: 100, h: 50 }, { x: 400, y: 0, w: 100, h: 50 });
  assert.deepEqual([q.x1, q.y1, q.x2, q.y2], [50, 0, 350, 0]);
  assert.ok(Math.abs(q.cy - 300 * 0.09) < 1e-9 && q.cx === 200);
});
