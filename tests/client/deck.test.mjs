// Decks: which files are slides and in what order, and the name and text of a new slide.
import test from 'node:test';
import assert from 'node:assert/strict';
import { slidesOf, nextName, nextText } from '../../src/views/deck/slides.js';
import deck from '../../src/views/deck.js';

const rows = (...names) => names.map((name) => ({ name, dir: name.endsWith('/') }));

test('slides are the html files, numbers in number order and case ignored', () => {
  const got = slidesOf(rows('10.html', 'intro.HTML', '2.html', 'deck.css', 'index.deck', 'old.html/', 'B.html', 'a.html'));
  assert.deepEqual(got.map((r) => r.name), ['2.html', '10.html', 'a.html', 'B.html', 'intro.HTML']);
});

test('the next slide is one past the largest number, as wide as the widest', () => {
  const cases = [
    [['001.html', '002.html', '010.html'], '011.html'],
    [['intro.html'], '001.html'],
    [[], '001.html'],
    [['7.html', '0099.html'], '0100.html'],
    [['999.html'], '1000.html'],
    [['12.htm', '5.html', '40.html/'], '006.html'],
  ];
  for (const [names, want] of cases) assert.equal(nextName(rows(...names)), want, names.join(' '));
});

test('a new slide copies the last slide up to its body, without its title', () => {
  const last = '<!doctype html>\n<html>\n<head>\n<title>Old</title>\n<link rel="stylesheet" href="deck.css">\n</head>\n<body class="dark">\n<h1>Old</h1>\n</body>\n</html>\n';
  assert.equal(nextText(last, 'T'), '<!doctype html>\n<html>\n<head>\n<link rel="stylesheet" href="deck.css">\n</head>\n<body class="dark">\n<h1>Untitled</h1>\n');
  assert.equal(nextText(null, 'T'), 'T');
  assert.equal(nextText('no body here', 'T'), 'T');
});

test('a new deck holds an empty index, deck.css and a first slide that links it', () => {
  const b = deck.blank;
  assert.deepEqual(Object.keys(b), ['index', 'deck.css', '001.html']);
  assert.equal(b.index, '');
  assert.match(b['deck.css'], /--paper: #fafaf7/);
  assert.match(b['deck.css'], /font-size: min\(100vw \/ 120, 100vh \/ 67\.5\)/);
  assert.match(b['001.html'], /<link rel="stylesheet" href="deck.css">\n<\/head>\n<body>\n<h1>Untitled<\/h1>\n<\/body>/);
  assert.match(b['001.html'], /<meta name="viewport"/);
});
