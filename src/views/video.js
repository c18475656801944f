// The video view's record: what it is called, which files it draws and how their content is read.
// Its drawing joins the record as the client grows.
export default {
  name: 'video',
  glyph: 'video',
  ext: ['mp4', 'webm', 'mov', 'avi', 'mkv'],
  read: 'lazy',
  blank: '',
};
