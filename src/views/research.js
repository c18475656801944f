// The research board: the files of a folder worn through an empty index.research, as cards tied
// wherever one file's text names another. It declares no read, so its index comes as text unless it
// holds a NUL character. Its board loads on first use.
import { wearSheet } from './wear.js';

export default {
  name: 'research',
  glyph: 'search',
  ext: ['research'],
  unit: 'cards',
  blank: { index: '' },
  async render(entry, ctx) {
    await wearSheet();
    const { drawBoard } = await import('./research/board.js');
    return drawBoard(entry, ctx);
  },
};
