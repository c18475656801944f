// The json view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'json',
  glyph: 'data',
  ext: ['json'],
  read: 'text',
  unit: 'keys',
  blank: '{}',
};
