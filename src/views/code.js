// The code view: source text with its syntax coloured by highlight.js (carried in vendor/hljs), edited
// as source. The highlighter only ever receives text and hands back its own escaped spans.
import { h } from '../core/dom.js';
import { extOf } from '../core/util.js';
import { sourceEditor } from './edit.js';

// The grammar each extension is coloured with (a file in vendor/hljs/languages/).
const LANG = { css: 'css', js: 'javascript', jsx: 'javascript', ts: 'typescript', tsx: 'typescript', xml: 'xml',
  yaml: 'yaml', yml: 'yaml', sh: 'bash', py: 'python', go: 'go', rs: 'rust', c: 'c', cpp: 'cpp', java: 'java',
  php: 'php', sql: 'sql', vue: 'xml', svelte: 'xml' };

// Beyond this many bytes a file is shown uncoloured: colouring would hold the page too long.
const COLOUR_MAX = 1000000;

let core = null;
const grammars = new Map();
async function highlighter(lang) {
  core = core || import('/vendor/hljs/core.js').then((m) => m.default);
  const hl = await core;
  if (!grammars.has(lang)) {
    grammars.set(lang, import('/vendor/hljs/languages/' + lang + '.js')
      .then((m) => hl.registerLanguage(lang, m.default)));
  }
  await grammars.get(lang);
  return hl;
}

function drawn(entry, text) {
  const lang = LANG[extOf(entry.name)];
  const code = h('code.hljs' + (lang ? '.language-' + lang : ''), { text });
  const pre = h('pre.source.code', code);
  if (lang && text.length <= COLOUR_MAX) {
    highlighter(lang).then((hl) => {
      if (code.textContent !== text) return;
      code.innerHTML = hl.highlight(text, { language: lang, ignoreIllegals: true }).value;
      code.dataset.coloured = lang;
    }).catch(() => {});
  }
  return pre;
}

export default {
  name: 'code',
  glyph: 'code-js',
  ext: ['css', 'js', 'ts', 'tsx', 'jsx', 'xml', 'yaml', 'yml', 'sh', 'py', 'go', 'rs', 'c', 'cpp', 'java',
    'php', 'sql', 'vue', 'svelte'],
  read: 'text',
  source: true,
  ...sourceEditor(drawn, 'code-view'),
};
