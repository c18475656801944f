// Boot: the order in which the application installs itself once the page is parsed.
import { applyTheme } from './theme.js';
import { installServer } from '../server.js';
import { installWatch } from './watch.js';
import { meReady } from '../token.js';
import { installRouter } from '../router.js';
import { installDrop } from '../drop.js';
import { installPaste } from '../paste.js';
import { installKeys } from './keys.js';
import { installRails } from '../rails.js';
import { installStage } from '../stage.js';
import { installPresence } from '../presence.js';
import { installPointing } from '../cursors.js';
import { unsaved } from '../drafts.js';
import { h } from './dom.js';

window.addEventListener('beforeunload', (e) => {
  if (!unsaved()) return;
  e.preventDefault();
  e.returnValue = '';
});

async function boot() {
  applyTheme();
  installServer();
  installWatch();
  await meReady;
  const app = h('div.app', { id: 'app' }, h('div.body'));
  document.body.append(app);
  await installRouter();
  installDrop();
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
