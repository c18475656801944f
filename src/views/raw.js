// The fallback view's record: files no other view draws. Text shows as source; anything else invites
// someone to write a view for its extension.
// Its drawing joins the record as the client grows.
export default {
  name: 'raw',
  glyph: 'div',
  ext: [],
  source: true,
};
