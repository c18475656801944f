// The video view: the browser's player; an empty file offers a camera recording, and one the browser
// cannot play says so.
import { h, fill, note } from '../core/dom.js';
import { recorder } from '../core/record.js';
import { originOf } from '../server.js';
import { fileUrl } from './file.js';
import './look.js';

function draw(el, entry, fresh) {
  if (!entry.size) {
    return fill(el, note('An empty video.'), recorder(originOf(entry), entry.file, 'video', () => { entry.size = 1; draw(el, entry, true); }));
  }
  const player = h('video.player', { controls: true, preload: 'metadata', playsinline: true, src: fileUrl(entry, fresh) });
  const bad = note('This video could not be played.', 'bad');
  bad.hidden = true;
  player.addEventListener('error', () => { bad.hidden = false; player.hidden = true; });
  fill(el, player, bad);
}

export default {
  name: 'video',
  glyph: 'video',
  ext: ['mp4', 'webm', 'mov', 'avi', 'mkv'],
  read: 'lazy',
  blank: '',
  render(entry) {
    const el = h('div.video-view.media-view', { 'data-vasp-at': entry.path });
    draw(el, entry);
    return el;
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(() => draw(el, entry, true));
  },
};
