// Writes outline/entities.inc: the HTML standard's named character references as a C++ table, taken
// from the entities package (pinned in package.json). Run: cd tools && npm ci && node entities.mjs
import { readFileSync, writeFileSync } from "node:fs";

const maps = new URL("./node_modules/entities/lib/maps/", import.meta.url);
const load = (file) => JSON.parse(readFileSync(new URL(file, maps), "utf8"));
const full = load("entities.json"); // every name, written here without its ';'
const legacy = load("legacy.json"); // the old names a page may also write without the ';'
const version = JSON.parse(readFileSync(new URL("../../package.json", maps), "utf8")).version;

const rows = [];
for (const [name, text] of Object.entries(full)) rows.push([name + ";", text]);
for (const [name, text] of Object.entries(legacy)) {
  if (full[name] !== text) throw new Error(`legacy name ${name} disagrees with the full table`);
  rows.push([name, text]);
}
// Byte order, so that the C++ side can binary-search with string_view's comparison.
rows.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
if (rows.length !== 2231) throw new Error(`expected the standard's 2231 names, got ${rows.length}`);

// Octal escapes stop after three digits, so a byte never swallows the character after it.
const literal = (s) =>
  '"' +
  [...Buffer.from(s, "utf8")]
    .map((b) =>
      b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f
        ? String.fromCharCode(b)
        : "\\" + b.toString(8).padStart(3, "0"),
    )
    .join("") +
  '"';

const out = [
  "// The HTML standard's named character references: each name (with its ';', or without it for the",
  "// old names that may also stand alone) and the UTF-8 text it stands for, sorted by name in byte order.",
  `// Generated from the npm package entities@${version}; do not edit. Regenerate with:`,
  "//   cd tools && npm ci && node entities.mjs",
  "// The file is committed so that building needs no npm.",
  ...rows.map(([name, text]) => `{${literal(name)}, ${literal(text)}},`),
  "",
];
writeFileSync(new URL("../outline/entities.inc", import.meta.url), out.join("\n"));
console.log(`wrote ${rows.length} names`);
