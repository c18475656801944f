// The timeline view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'timeline',
  glyph: 'play',
  ext: ['timeline'],
  read: 'text',
  unit: 'clips',
  blank: { index: '' },
};
