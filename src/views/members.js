// The record of the view of a place's .vasp/members: one member a line, fields separated by spaces.
// Its drawing joins the record as the client grows.
export default {
  name: 'members',
  glyph: 'people',
  ext: [],
  read: 'text',
};
