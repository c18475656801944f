// The record of the view of a place's .vasp/domains: one domain a line, fields separated by spaces.
// Its drawing joins the record as the client grows.
export default {
  name: 'domains',
  glyph: 'globe',
  ext: [],
  read: 'text',
};
