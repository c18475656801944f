// The folder view's record: folders, and places on a shelf. It is chosen by the row, not by an
// extension.
// Its drawing joins the record as the client grows.
export default {
  name: 'folder',
  glyph: 'folder',
  ext: [],
  unit: 'files',
};
