// The timeline view: a text that cuts files into one piece of time, played by one clock. Its player
// loads on first use.
import { wearSheet } from './wear.js';

export default {
  name: 'timeline',
  glyph: 'play',
  ext: ['timeline'],
  read: 'text',
  unit: 'clips',
  blank: { index: '' },
  async render(entry, ctx) {
    await wearSheet();
    const { drawTimeline } = await import('./timeline/player.js');
    return drawTimeline(entry, ctx);
  },
};
