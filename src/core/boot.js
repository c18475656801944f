// Boot: the order in which the application installs itself once the page is parsed. The place named
// in the address is asked for while the rest of the client loads, so its first rows come sooner.
import { parseAddress } from '../router.js';
import { knock, cloudList } from './net.js';
import { last } from './state.js';
import { unsaved } from '../drafts.js';
import { early } from '../nav.js';
import { parentOf } from './util.js';

window.addEventListener('beforeunload', (e) => {
  if (!unsaved()) return;
  e.preventDefault();
  e.returnValue = '';
});

// Ask for the addressed place now; the router takes this answer instead of asking again.
(() => {
  const a = parseAddress(location.pathname, location.search, { desktop: !!window.desktop, lastPlace: last });
  if (a.key === '@') return;
  const card = knock(a.key, true);
  early.set(a.key, card);
  card.then((c) => {
    if (c && c.url && !c.worded) cloudList(c.url, a.path ? parentOf(a.path) : '').catch(() => {});
  });
})();

// Every module the first drawing needs, fetched at once rather than one import level at a time.
const loading = Promise.all([
  './state.js',
  './util.js',
  './net.js',
  './md.js',
  './dom.js',
  './keys.js',
  './watch.js',
  './theme.js',
  '../server.js',
  '../token.js',
  '../drop.js',
  '../paste.js',
  '../rails.js',
  '../stage.js',
  '../presence.js',
  '../cursors.js',
  '../drafts.js',
  '../nav.js',
  '../files.js',
  '../tree.js',
  '../rows.js',
  '../make.js',
  '../stream.js',
  '../ask.js',
  '../auth.js',
  '../chat/words.js',
  '../chat/text.js',
  '../chat/spot.js',
  '../chat/chats.js',
  '../chat/panel.js',
  '../chat/live.js',
  '../chat/thread.js',
  '../chat/install.js',
  '../views/registry.js',
  '../views/kit.js',
  '../views/audio.js',
  '../views/book.js',
  '../views/code.js',
  '../views/database.js',
  '../views/deck.js',
  '../views/docx.js',
  '../views/domains.js',
  '../views/drawing.js',
  '../views/folder.js',
  '../views/font.js',
  '../views/glyphs.js',
  '../views/idml.js',
  '../views/image.js',
  '../views/json.js',
  '../views/link.js',
  '../views/members.js',
  '../views/midi.js',
  '../views/model.js',
  '../views/page.js',
  '../views/pdf.js',
  '../views/raw.js',
  '../views/research.js',
  '../views/table.js',
  '../views/text.js',
  '../views/timeline.js',
  '../views/video.js',
  '../views/zip.js',
].map((m) => import(m)));

const mod = (name) => loading.then(() => import(name));

async function boot() {
  const [{ applyTheme }, { installServer }, { installWatch }, { meReady }, { installRouter }, { installDrop },
    { installPaste }, { installKeys }, { installRails }, { installStage }, { installPresence }, { installPointing }, { h },
    { installChats }] =
    await Promise.all(['./theme.js', '../server.js', './watch.js', '../token.js', '../router.js', '../drop.js',
      '../paste.js', './keys.js', '../rails.js', '../stage.js', '../presence.js', '../cursors.js', './dom.js',
      '../chat/install.js'].map(mod));
  applyTheme();
  installServer();
  installWatch();
  await meReady;
  const app = h('div.app', { id: 'app' }, h('div.body'));
  document.body.append(app);
  await installRouter();
  installDrop();
  // The chats: their panel, the ask bar and the live list.
  installChats(app);
  // An inline frame that took the focus gives it back when the window is left.
  window.addEventListener('blur', () => setTimeout(() => {
    if (document.activeElement && document.activeElement.tagName === 'IFRAME') document.activeElement.blur();
  }));
  installPaste();
  installKeys();
  app.querySelector('.body').append(installStage());
  installRails(app);
  installPresence();
  installPointing();
  document.body.classList.add('booted');
  const loader = document.getElementById('boot-loader');
  if (loader) {
    loader.style.transition = 'opacity 900ms ease, filter 900ms ease';
    requestAnimationFrame(() => { loader.style.filter = 'blur(64px)'; loader.style.opacity = '0'; });
    setTimeout(() => loader.remove(), 950);
  }
  const sound = document.getElementById('boot-sound');
  if (sound) sound.addEventListener('ended', () => sound.remove());
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
else boot();
