// The database view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'database',
  glyph: 'data',
  ext: ['db', 'sqlite', 'sqlite3', 'xlsx'],
  read: 'lazy',
};
