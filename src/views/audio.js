// The audio view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'audio',
  glyph: 'audio',
  ext: ['m4a', 'mp3', 'wav', 'ogg', 'flac', 'aac'],
  read: 'lazy',
  blank: '',
};
