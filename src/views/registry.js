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
import raw from './raw.js';

export const BUILT_IN = [page, image, video, audio, midi, pdf, drawing, model, zip, table, database, docx,
  idml, glyphs, font, json, code, text, link, timeline, research, book, deck];

export { folder, members, domains, raw };
