// The built-in views in the order a file's extension is looked up in, and the views chosen otherwise.
import page from './page.js';
import image from './image.js';
import video from './video.js';
import audio from './audio.js';
import midi from './midi.js';
import pdf from './pdf.js';
import drawing from './drawing.js';
import model from './model.js';
import zip from './zip.js';
import table from './table.js';
import database from './database.js';
import docx from './docx.js';
import idml from './idml.js';
import glyphs from './glyphs.js';
import font from './font.js';
import json from './json.js';
import code from './code.js';
import text from './text.js';
import link from './link.js';
import timeline from './timeline.js';
import research from './research.js';
import book from './book.js';
import deck from './deck.js';
import folder from './folder.js';
import members from './members.js';
import domains from './domains.js';
import visits from './visits.js';
import raw from './raw.js';
import { sealedView } from './sealed.js';
import { nodeList } from './nodes.js';

export const BUILT_IN = [page, image, video, audio, midi, pdf, drawing, model, zip, table, database, docx,
  idml, glyphs, font, json, code, text, link, timeline, research, book, deck];

export { folder, members, domains, visits, raw };

// The views whose files the server reads as outlines list those outlines as their nodes.
for (const v of [page, drawing, docx, json, code, text, link]) if (!v.nodes) v.nodes = nodeList;

// viewFor chooses the view of a file by its name: a view row `by` gives the sealed view of the
// extension; otherwise the first built-in view whose extensions hold it; otherwise the fallback.
export function viewFor(name, by) {
  const i = name.lastIndexOf('.');
  if (i < 0) return raw;
  const ext = name.slice(i + 1).toLowerCase();
  if (by) return sealedFor(ext, by);
  return BUILT_IN.find((v) => v.ext.includes(ext)) || raw;
}

// Sealed views are made once per view file and extension, so a redraw keeps its record.
const sealed = new Map();
function sealedFor(ext, by) {
  const key = ext + '\0' + by.name + '\0' + by.id;
  if (!sealed.has(key)) sealed.set(key, sealedView(ext, by));
  return sealed.get(key);
}

const FORMATS = [timeline, research, book, deck];

// faceOf: the page a folder wears when its cover is exactly one index.<ext> row.
export function faceOf(cover) {
  if (!Array.isArray(cover) || cover.length !== 1) return null;
  const row = cover[0];
  const m = /^index\.([^./]+)$/.exec(row.name || '');
  if (!m) return null;
  if (row.view) return { name: row.name, view: sealedFor(m[1].toLowerCase(), row.view) };
  const view = FORMATS.find((v) => v.ext.includes(m[1].toLowerCase()));
  return view ? { name: row.name, view } : null;
}

// drawer: the view that draws an entry now (views still without a drawing fall back).
export const drawer = (view) => (view && view.render ? view : raw);
