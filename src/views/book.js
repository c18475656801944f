// The book view: a Markdown manuscript typeset into spreads under the look of its index.book, shown
// flat and printed. Its typesetter loads on first use.
import { wearSheet } from './wear.js';

export default {
  name: 'book',
  glyph: 'library',
  ext: ['book'],
  read: 'text',
  unit: 'spreads',
  blank: { index: '' },
  async render(entry, ctx) {
    await wearSheet();
    const { drawBook } = await import('./book/view.js');
    return drawBook(entry, ctx);
  },
};
