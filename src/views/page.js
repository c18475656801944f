// The page view's record: HTML files, drawn in a frame at their place address.
// Its drawing joins the record as the client grows.
export default {
  name: 'page',
  glyph: 'code-html',
  ext: ['html', 'htm'],
  read: 'text',
  unit: 'elements',
  blank: '<!doctype html>\n<html>\n<head>\n</head>\n<body>\n</body>\n</html>\n',
};
