// Quiet frames: a page shown inside the workspace's frame keeps still until its parent hands it the
// stage. Sounds wait until the frame is loud; cameras, screens, MIDI, full screen and location wait
// until it is handed. Nothing happens in a top-level page.
(() => {
  if (window.parent === window) return;
  let loud = false;
  let handed = false;
  const seen = new Set();
  const held = new Set();
  const contexts = new Set();

  const sounds = (el) => !el.muted && el.volume > 0;
  const hold = (el) => {
    held.add(el);
    try { HTMLMediaElement.prototype.pause.call(el); } catch (e) {}
  };

  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    seen.add(this);
    if (loud || !sounds(this)) return play.call(this);
    held.add(this);
    return Promise.resolve();
  };
  document.addEventListener('play', (e) => {
    const el = e.target;
    if (!(el instanceof HTMLMediaElement)) return;
    seen.add(el);
    if (!loud && sounds(el)) hold(el);
  }, true);

  const settle = (ctx) => {
    const run = ctx.wants && loud;
    if (run && ctx.state === 'suspended') ctx.realResume();
    if (!run && ctx.state === 'running') ctx.realSuspend();
  };
  const Base = window.AudioContext || window.webkitAudioContext;
  if (Base) {
    class Quiet extends Base {
      constructor(...args) {
        super(...args);
        this.wants = true;
        contexts.add(this);
        settle(this);
      }
      realResume() { return Base.prototype.resume.call(this); }
      realSuspend() { return Base.prototype.suspend.call(this); }
      resume() { this.wants = true; settle(this); return Promise.resolve(); }
      suspend() { this.wants = false; settle(this); return Promise.resolve(); }
    }
    if (window.AudioContext) window.AudioContext = Quiet;
    if (window.webkitAudioContext) window.webkitAudioContext = Quiet;
  }

  const refused = () => new DOMException('not handed', 'NotAllowedError');
  const gate = (owner, name) => {
    const real = owner && owner[name];
    if (typeof real !== 'function') return;
    owner[name] = function (...args) {
      return handed ? real.apply(this, args) : Promise.reject(refused());
    };
  };
  const media = navigator.mediaDevices;
  gate(media, 'getUserMedia');
  gate(media, 'getDisplayMedia');
  gate(navigator, 'requestMIDIAccess');
  gate(Element.prototype, 'requestFullscreen');
  gate(Element.prototype, 'webkitRequestFullscreen');
  const geo = navigator.geolocation;
  for (const name of ['getCurrentPosition', 'watchPosition']) {
    const real = geo && geo[name];
    if (typeof real !== 'function') continue;
    geo[name] = function (ok, bad, options) {
      if (handed) return real.call(this, ok, bad, options);
      if (typeof bad === 'function') bad(refused());
      return 0;
    };
  }

  window.addEventListener('message', (e) => {
    if (e.source !== window.parent) return;
    const m = e.data;
    if (!m || typeof m !== 'object') return;
    if ('loud' in m) {
      loud = !!m.loud;
      if (loud) {
        for (const el of held) play.call(el).catch(() => {});
        held.clear();
      } else {
        for (const el of seen) if (!el.paused && sounds(el)) hold(el);
      }
      for (const ctx of contexts) settle(ctx);
    }
    if ('handed' in m) handed = !!m.handed;
  });

  window.parent.postMessage({ told: '?' }, '*');
})();
