// The code view's record: source text of the languages people keep beside their pages.
// Its drawing joins the record as the client grows.
export default {
  name: 'code',
  glyph: 'code-js',
  ext: ['css', 'js', 'ts', 'tsx', 'jsx', 'xml', 'yaml', 'yml', 'sh', 'py', 'go', 'rs', 'c', 'cpp', 'java',
    'php', 'sql', 'vue', 'svelte'],
  read: 'text',
  source: true,
};
