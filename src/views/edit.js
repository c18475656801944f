// Editing a file as its source text, whatever draws it: "e" (or a double click) edits the source;
// mod+s saves through PUT with the version the edit started from as its Base, so the server weaves it
// into whatever landed meanwhile. A failed save keeps the draft and says so.
import { h, fill } from '../core/dom.js';
import { cloudPut, cloudFile, tagOf } from '../core/net.js';
import { editable } from '../core/state.js';
import { draftOf, keepDraft, dropDraft, markFailed } from '../drafts.js';
import { originOf } from '../server.js';
import { bind } from '../core/keys.js';

// sourceEditor gives a view's render and upgrade; drawn(entry, text) draws the text as the view sees it,
// and cls names the view's own class beside text-view.
export function sourceEditor(drawn, cls = '') {
  return {
    render(entry) {
      const body = h('div.text-body');
      const status = h('span.status', { role: 'status', 'aria-live': 'polite' });
      const edit = h('button.quiet.edit', { title: 'Edit (e)' }, 'Edit');
      const save = h('button.save', { title: 'Save (Ctrl+S)', hidden: true }, 'Save');
      const bar = h('div.text-bar', status, edit, save);
      const el = h('div.text-view' + (cls ? '.' + cls : ''), { 'data-vasp-at': entry.path }, bar, body);
      el.parts = { body, status, edit, save };
      fill(body, drawn(entry, entry.content ?? ''));
      return el;
    },
    upgrade(el, entry, ctx) {
      const base = originOf(entry);
      const path = entry.file;
      const { body, status, edit, save } = el.parts;
      let shown = entry.content ?? '';
      let area = null;
      const draft = () => draftOf(base, path);
      const say = (text, cls = '') => { status.textContent = text; status.className = 'status ' + cls; };
      const mayEdit = editable();
      if (!mayEdit) edit.hidden = true;

      const redraw = () => {
        const d = draft();
        fill(body, drawn(entry, d ? d.text : shown));
        if (d) say(d.failed ? 'Not saved: your edit is kept' : 'Unsaved edit', d.failed ? 'bad' : 'warn');
      };
      const start = () => {
        if (!mayEdit || area) return;
        const d = draft();
        area = h('textarea.source-edit', { spellcheck: 'true', 'aria-label': 'Source of ' + entry.name });
        area.value = d ? d.text : shown;
        area.addEventListener('input', () => {
          if (area.value === shown && !draft()) return;
          keepDraft(base, path, area.value, tagOf(base, path));
          say('Unsaved edit', 'warn');
        });
        area.addEventListener('keydown', (e) => {
          if (e.key === 'Escape') { e.preventDefault(); stop(); }
        });
        fill(body, area);
        edit.hidden = true;
        save.hidden = false;
        area.focus();
      };
      const stop = () => {
        area = null;
        edit.hidden = !mayEdit;
        save.hidden = !draft();
        redraw();
        el.focus?.();
      };
      const keep = async () => {
        const d = draft();
        if (!d) { if (area) stop(); return; }
        say('Saving…');
        const res = await cloudPut(base, path, d.text, d.tag);
        if (!res || !res.ok) {
          markFailed(base, path, true);
          const why = res ? (await res.text().catch(() => '')).trim() : 'the server cannot be reached';
          say('Not saved (' + (why || res.status) + '): your edit is kept', 'bad');
          return;
        }
        const mine = d.text;
        dropDraft(base, path);
        // What landed may be woven with another edit: show and edit from the stored text.
        try { shown = await cloudFile(base, path, true); } catch { shown = mine; }
        entry.content = shown;
        if (area && area.value === mine) area.value = shown;
        else if (area) keepDraft(base, path, area.value, tagOf(base, path));
        if (!area) redraw();
        save.hidden = !area;
        say('Saved', 'good');
      };
      edit.addEventListener('click', start);
      save.addEventListener('click', keep);
      body.addEventListener('dblclick', () => { if (!area) start(); });
      ctx.onCleanup(bind('e', () => (area || !mayEdit ? false : start())));
      ctx.onCleanup(bind('mod+s', () => { keep(); }));
      if (draft()) redraw();
      if (ctx.update) ctx.update((text) => {
        if (text == null) return;
        shown = text;
        if (area && !draft()) area.value = text;
        else if (draft()) say('Changed on disk; saving weaves your edit in', 'warn');
        else redraw();
      });
    },
  };
}
