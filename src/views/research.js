// The research board's record: a folder of cards worn through its index.research. It declares no
// read, so its index comes as text unless it holds a NUL character.
// Its drawing joins the record as the client grows.
export default {
  name: 'research',
  glyph: 'search',
  ext: ['research'],
  unit: 'cards',
  blank: { index: '' },
};
