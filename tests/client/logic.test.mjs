// Client logic without a page: reading addresses, choosing views, Markdown blocks, looks, names.
import test from 'node:test';
import assert from 'node:assert/strict';
import { parseAddress } from '../../src/router.js';
import { viewFor, faceOf } from '../../src/views/registry.js';
import { mdBlocks, safeHref } from '../../src/core/md.js';
import { solid, vivid, lightness } from '../../src/core/theme.js';
import { freeName } from '../../src/make.js';
import { diffText } from '../../src/rows.js';

test('addresses name a place, a path and a chat', () => {
  const last = { root: 'bob/notes', path: 'a.md' };
  const cases = [
    ['/alice/notes/docs/a.md', '?chat=7', {}, { key: 'alice/notes', path: 'docs/a.md', chat: '7' }],
    ['/alice', '', {}, { key: '@alice', path: '', chat: null }],
    ['/', '', {}, { key: '@', path: '', chat: null }],
    ['/', '', { desktop: true, lastPlace: last }, { key: 'bob/notes', path: 'a.md', chat: null }],
    ['/explore', '', {}, { key: '/explore', path: '', chat: null }],
    ['/sub/a%20b.md', '?open=%2Ftmp%2Fmy%20notes', {}, { key: '/tmp/my notes', path: 'sub/a b.md', chat: null }],
    ['/', '?open=%2Fhome%2Fx', { desktop: true, lastPlace: last }, { key: '/home/x', path: '', chat: null }],
  ];
  for (const [p, q, o, want] of cases) assert.deepEqual(parseAddress(p, q, o), want, p + q);
});

test('views are chosen by extension, with the fallback for the rest', () => {
  const cases = [['notes', 'raw'], ['data.bin', 'raw'], ['a.JSON', 'json'], ['x.md', 'text'], ['p.HTM', 'page'],
    ['i.png', 'image'], ['s.svg', 'drawing'], ['t.tsv', 'table']];
  for (const [name, view] of cases) assert.equal(viewFor(name).name, view, name);
  assert.equal(viewFor('level.maze', { name: 'maze.js', id: '1' }).by.name, 'maze.js');
  assert.equal(faceOf([{ name: 'index.deck' }]).view.name, 'deck');
  assert.equal(faceOf([{ name: 'index.html' }]), null);
  assert.equal(faceOf([{ name: 'index.deck' }, { name: 'a.png' }]), null);
});

test('Markdown is cut into the blocks the outline names', () => {
  const text = '---\ntitle: x\n---\n# Title\n\npara one\nstill one\n> quoted\n- a\n- b\n1. c\n```js\ncode\n```\n<!-- gone -->\n***\n#tag';
  assert.deepEqual(mdBlocks(text).map((b) => b.name), ['head', 'h1', 'p', 'blockquote', 'ul', 'ol', 'pre', 'hr', 'p']);
  assert.deepEqual(mdBlocks('- a\n- b').at(0).kids.map((k) => k.text), ['a', 'b']);
  assert.equal(mdBlocks('```\nopen').at(0).text, 'open');
  assert.equal(safeHref('javascript:alert(1)'), null);
  assert.equal(safeHref('docs/a.md'), 'docs/a.md');
});

test('colours: solid, vivid and light as the theme reads them', () => {
  assert.ok(solid('rgb(255, 255, 255)'));
  assert.ok(solid('rgba(0, 0, 0, 0.6)'));
  assert.ok(!solid('rgba(0, 0, 0, 0)'));
  assert.ok(!solid('rgba(0, 0, 0, 0.3)'));
  assert.ok(vivid('rgb(200, 40, 40)'));
  assert.ok(!vivid('rgb(120, 120, 120)'));
  assert.ok(lightness('rgb(255, 255, 255)') > 0.99);
  assert.ok(lightness('rgb(20, 20, 20)') < 0.5);
});

test('new names never take one that exists, whatever its case', () => {
  const rows = [{ name: 'Untitled.md' }, { name: 'untitled 2.md' }];
  assert.equal(freeName(rows, 'Untitled.md'), 'Untitled 3.md');
  assert.equal(freeName(rows, 'Untitled'), 'Untitled');
  assert.equal(freeName([{ name: 'Untitled' }], 'Untitled'), 'Untitled 2');
});

test('change summaries read shortly', () => {
  assert.equal(diffText({ add: 3, del: 1 }), '+3 \u22121');
  assert.equal(diffText({ new: true }), 'new');
  assert.equal(diffText({ bytes: -1000, gone: true }), '\u22121 KB gone');
  assert.equal(diffText(undefined), '');
});
