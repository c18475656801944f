// Signing in from the ask bar: an e-mail address, a name for a new account (with the address it will
// have shown while typing), and the code mailed back. A wrong code asks again and keeps the rest.
import { prompt, setHint } from './ask.js';
import { stored } from './core/util.js';
import { signInWith } from './token.js';
import { openKey } from './nav.js';
import { cleanName, looksLikeEmail } from './chat/words.js';

// The address accounts live under, shown while a new name is typed.
export const service = { address: typeof location !== 'undefined' ? location.origin : '' };

async function post(url, body) {
  try {
    const res = await fetch(url, { method: 'POST', body: JSON.stringify(body), headers: { 'Content-Type': 'application/json', Accept: 'application/json' } });
    const text = await res.text();
    let json = null;
    try { json = JSON.parse(text); } catch {}
    return { ok: res.ok, status: res.status, json, text: text.trim() };
  } catch {
    return { ok: false, status: 0, json: null, text: 'the server cannot be reached' };
  }
}

let running = null;
// signIn walks the person through signing in; true once signed in, false when they stepped away.
export function signIn(reason) {
  if (!running) running = walk(reason).finally(() => { running = null; });
  return running;
}

async function walk(reason) {
  let email = null;
  while (email == null) {
    const said = await prompt(reason || 'your email?');
    if (said == null) return false;
    if (looksLikeEmail(said)) email = said.trim();
  }
  const asked = await post('/api/token', { email });
  if (!asked.ok) {
    setHint(asked.text || 'no code could be sent', 'bad');
    return false;
  }
  let name = '';
  const askName = async () => {
    for (;;) {
      const typed = await prompt("what's your name?", { preview: (t) => service.address + '/' + cleanName(t) });
      if (typed == null) return false;
      if (cleanName(typed)) { name = cleanName(typed); return true; }
    }
  };
  if (asked.json && asked.json.new && !(await askName())) return false;
  let question = 'check your email for a code';
  let refusal = '';
  for (;;) {
    const code = await prompt(question, { secret: true });
    if (refusal) setHint('');
    if (code == null) return false;
    const body = { email, code, name };
    const token = stored('vasp_token');
    if (token) body.token = token;
    const got = await post('/api/login', body);
    if (got.ok && got.json && got.json.token) {
      await signInWith(got.json.token, got.json.username || name);
      if (asked.json && asked.json.new) openKey('@');
      return true;
    }
    // A refused name is asked again; the code is still good for it.
    if (got.status === 409 || got.text === 'bad name') {
      setHint(got.text, 'bad');
      if (!(await askName())) return false;
      question = 'check your email for a code';
      continue;
    }
    question = "that didn't work — try again";
    // Anything but a plain wrong code (too many tries, for one) is shown as the cloud says it.
    refusal = got.text && got.text !== 'login failed' ? got.text : '';
    if (refusal) queueMicrotask(() => setHint(refusal, 'bad'));
  }
}
