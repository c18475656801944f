// The midi view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'midi',
  glyph: 'audio',
  ext: ['mid', 'midi'],
  read: 'binary',
  blank: '',
};
