// The text view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'text',
  glyph: 'paragraph',
  ext: ['md', 'txt'],
  read: 'text',
  unit: 'blocks',
  blank: '',
};
