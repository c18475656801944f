// The link view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'link',
  glyph: 'globe',
  ext: ['link'],
  read: 'text',
  unit: 'lines',
};
