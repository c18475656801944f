// Recording into an empty file: a camera still, a camera recording or a microphone recording, saved
// over the file through PUT. Nothing is captured until the person presses the button.
import { h, fill, note } from './dom.js';
import { cloudPut } from './net.js';

// recorder draws the offer; kind is "still", "video" or "audio"; saved() runs once the file is written.
export function recorder(base, path, kind, saved) {
  const box = h('div.recorder');
  const label = { still: 'Take a picture', video: 'Record video', audio: 'Record sound' }[kind];
  const start = h('button.record', { type: 'button' }, label);
  const say = (text, cls) => fill(box, note(text, cls));
  start.addEventListener('click', async () => {
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia(kind === 'audio' ? { audio: true } : { video: true, audio: kind === 'video' });
    } catch (err) {
      return say('No ' + (kind === 'audio' ? 'microphone' : 'camera') + ' could be used: ' + err.message, 'bad');
    }
    const end = () => stream.getTracks().forEach((t) => t.stop());
    const live = kind === 'audio' ? null : h('video.live', { autoplay: true, muted: true, playsinline: true });
    if (live) live.srcObject = stream;
    const keep = async (blob) => {
      end();
      say('Saving…');
      const res = await cloudPut(base, path, blob);
      if (!res || !res.ok) return say('Not saved: ' + (res ? res.status : 'the server cannot be reached'), 'bad');
      saved();
    };
    if (kind === 'still') {
      const snap = h('button.record', { type: 'button' }, 'Take it');
      snap.addEventListener('click', () => {
        const c = h('canvas', { width: live.videoWidth || 640, height: live.videoHeight || 480 });
        c.getContext('2d').drawImage(live, 0, 0, c.width, c.height);
        c.toBlob((b) => keep(b), 'image/' + (path.toLowerCase().endsWith('.png') ? 'png' : 'jpeg'));
      });
      return fill(box, live, snap);
    }
    const rec = new MediaRecorder(stream);
    const parts = [];
    rec.ondataavailable = (e) => parts.push(e.data);
    rec.onstop = () => keep(new Blob(parts, { type: rec.mimeType }));
    const stop = h('button.record.on', { type: 'button' }, 'Stop');
    stop.addEventListener('click', () => rec.stop());
    rec.start();
    fill(box, live, stop);
  });
  return fill(box, start);
}
