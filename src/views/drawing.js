// The drawing view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'drawing',
  glyph: 'image',
  ext: ['svg'],
  read: 'text',
  unit: 'layers',
  blank: '<svg xmlns="http://www.w3.org/2000/svg"></svg>\n',
};
