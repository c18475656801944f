// The table view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'table',
  glyph: 'list-item',
  ext: ['csv', 'tsv', 'psv'],
  read: 'text',
  blank: '',
};
