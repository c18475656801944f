// The deck: a folder of HTML slides in name order, worn through an empty index.deck and sharing
// deck.css. Its face is the first slide; it presents full screen and prints one slide a page.
import { wearSheet } from './wear.js';
import { cloudFile, cloudPut } from '../core/net.js';
import { join } from '../core/util.js';
import { slidesOf, nextName, nextText } from './deck/slides.js';

const sheet = `html {
  --paper: #fafaf7;
  --ink: #222222;
  font-size: min(100vw / 120, 100vh / 67.5);
  height: 100%;
  display: grid;
  place-items: center;
  background: var(--paper);
}
body {
  box-sizing: border-box;
  width: 120rem;
  height: 67.5rem;
  margin: 0;
  overflow: hidden;
  display: grid;
  align-content: center;
  justify-items: center;
  text-align: center;
  gap: 3rem;
  padding: 8rem;
  background: var(--paper);
  color: var(--ink);
  font-family: Georgia, serif;
}
h1 {
  font-size: 7rem;
  line-height: 1.1;
  font-weight: 400;
  margin: 0;
}
p {
  font-size: 4rem;
  line-height: 1.3;
  margin: 0;
}
img, svg, video {
  max-width: 100%;
  max-height: 100%;
  min-height: 0;
  object-fit: contain;
}
`;

const slide = `<!doctype html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="deck.css">
</head>
<body>
<h1>Untitled</h1>
</body>
</html>
`;

// addSlide makes the next numbered slide in the deck folder dir of base; it returns its path.
async function addSlide(base, dir, rows) {
  const last = slidesOf(rows).at(-1);
  const text = last ? await cloudFile(base, join(dir, last.name), true).catch(() => null) : null;
  const path = join(dir, nextName(rows));
  const res = await cloudPut(base, path, nextText(text, slide));
  return res && res.ok ? path : null;
}

export default {
  name: 'deck',
  glyph: 'desktop',
  ext: ['deck'],
  read: 'text',
  unit: 'slides',
  blank: { index: '', 'deck.css': sheet, '001.html': slide },
  make: [{ label: 'slide', glyph: 'desktop', run: addSlide }],
  async render(entry, ctx) {
    await wearSheet();
    const { drawDeck } = await import('./deck/show.js');
    return drawDeck(entry, ctx);
  },
};
