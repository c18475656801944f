// The deck's record: a folder of numbered HTML slides worn through its index.deck, sharing deck.css.
// Its drawing joins the record as the client grows.
const sheet = `html {
  --paper: #fafaf7;
  --ink: #222222;
  font-size: min(100vw / 120, 100vh / 67.5);
  height: 100%;
  background: var(--paper);
}
body {
  margin: 0;
  height: 100%;
  display: flex;
  align-items: center;
  justify-content: center;
  background: var(--paper);
  color: var(--ink);
  font-family: Georgia, serif;
}
main {
  box-sizing: border-box;
  width: 120rem;
  height: 67.5rem;
  display: grid;
  align-content: center;
  justify-items: center;
  text-align: center;
  gap: 3rem;
  padding: 8rem;
  background: var(--paper);
}
h1, h2, h3 {
  font-size: 7rem;
  margin: 0;
}
p {
  font-size: 4rem;
  margin: 0;
}
`;

const slide = `<!doctype html>
<html>
<head>
<meta charset="utf-8">
<link rel="stylesheet" href="deck.css">
</head>
<body>
<main>
<h1>Untitled</h1>
</main>
</body>
</html>
`;

export default {
  name: 'deck',
  glyph: 'desktop',
  ext: ['deck'],
  read: 'text',
  unit: 'slides',
  blank: { index: '', 'deck.css': sheet, '001.html': slide },
};
