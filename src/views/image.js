// The image view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'image',
  glyph: 'image',
  ext: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'ico'],
  read: 'lazy',
  blank: '',
};
