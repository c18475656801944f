// Every kind of file drawn by its own view in the browser, damaged files answered with a short message,
// and edits that weave with what changed on disk meanwhile.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, browse, folder, openAddress } from './harness.mjs';
import glyphs from '../../src/views/glyphs.js';

const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
let server;
let browser;
before(async () => {
  server = await serve();
  browser = await browse();
});
after(async () => {
  await browser?.close();
  await server?.stop();
});

// zipOf packs files (path → text) with the zip command.
function zipOf(files) {
  const dir = mkdtempSync(join(tmpdir(), 'vasp-zip-'));
  for (const [p, body] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, 'in', p)), { recursive: true });
    writeFileSync(join(dir, 'in', p), body);
  }
  execFileSync('zip', ['-q', '-r', '-X', join(dir, 'out.zip'), '.'], { cwd: join(dir, 'in') });
  const bytes = readFileSync(join(dir, 'out.zip'));
  rmSync(dir, { recursive: true, force: true });
  return bytes;
}

function sqlite(sql) {
  const dir = mkdtempSync(join(tmpdir(), 'vasp-db-'));
  execFileSync('sqlite3', [join(dir, 'x.db'), sql]);
  const bytes = readFileSync(join(dir, 'x.db'));
  rmSync(dir, { recursive: true, force: true });
  return bytes;
}

// A second of a 440 Hz tone, 8 kHz, 16 bits.
function wav() {
  const n = 8000;
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVEfmt ', 8); b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24); b.writeUInt32LE(16000, 28);
  b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34); b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / 8000)), 44 + i * 2);
  return b;
}

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const PDF = '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n' +
  '3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n';
const DOCX = zipOf({
  '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
  'word/document.xml': '<?xml version="1.0"?><w:document xmlns:w="w"><w:body>' +
    '<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t>Report</w:t></w:r></w:p>' +
    '<w:p><w:r><w:t>Plain words.</w:t></w:r></w:p>' +
    '<w:p><w:pPr><w:numPr/></w:pPr><w:r><w:t>one item</w:t></w:r></w:p></w:body></w:document>',
});
const XLSX = zipOf({
  'xl/workbook.xml': '<workbook xmlns:r="r"><sheets><sheet name="Costs" r:id="rId1"/></sheets></workbook>',
  'xl/_rels/workbook.xml.rels': '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
  'xl/worksheets/sheet1.xml': '<worksheet><sheetData><row><c r="A1" t="inlineStr"><is><t>item</t></is></c><c r="B1"><v>42</v></c></row></sheetData></worksheet>',
});
const IDML = zipOf({
  'mimetype': 'application/vnd.adobe.indesign-idml-package',
  'designmap.xml': '<?xml version="1.0"?><Document xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging">' +
    '<idPkg:Spread src="Spreads/Spread_u1.xml"/><idPkg:Story src="Stories/Story_u2.xml"/></Document>',
  'Spreads/Spread_u1.xml': '<?xml version="1.0"?><idPkg:Spread xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging">' +
    '<Spread Self="u1" ItemTransform="1 0 0 1 0 0"><Page Self="p1" GeometricBounds="0 0 792 612" ItemTransform="1 0 0 1 -306 -396"/>' +
    '<TextFrame Self="t1" ParentStory="u2" ItemTransform="1 0 0 1 0 0"><Properties><PathGeometry><GeometryPathType><PathPointArray>' +
    '<PathPointType Anchor="-250 -350"/><PathPointType Anchor="-250 0"/><PathPointType Anchor="250 0"/><PathPointType Anchor="250 -350"/>' +
    '</PathPointArray></GeometryPathType></PathGeometry></Properties></TextFrame></Spread></idPkg:Spread>',
  'Stories/Story_u2.xml': '<?xml version="1.0"?><idPkg:Story xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging">' +
    '<Story Self="u2"><ParagraphStyleRange><CharacterStyleRange><Content>Hello from the page</Content><Br/>' +
    '<Content>&lt;b&gt;second&lt;/b&gt;</Content></CharacterStyleRange></ParagraphStyleRange></Story></idPkg:Story>',
});
// One note, middle C for half a second.
const MIDI = Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 12,
  0, 0x90, 60, 100, 48, 0x80, 60, 0, 0, 0xff, 0x2f, 0]);
const OBJ = 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n';
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><g id="sky"><rect width="100" height="50" fill="#8cf"/></g>' +
  '<g id="ground"><rect y="50" width="100" height="50" fill="#5a3"/></g><script>parent.hacked = 1</script></svg>\n';

// A new font source with one glyph, a triangle.
const FONT = glyphs.blank.replace('familyName = "New Font";', 'familyName = "New Font";\nglyphs = (\n{\nglyphname = A;\n' +
  'layers = (\n{\nlayerId = m01;\nshapes = (\n{\nclosed = 1;\nnodes = (\n(0,0,l),\n(300,700,l),\n(600,0,l)\n);\n}\n);\nwidth = 600;\n}\n);\nunicode = 0041;\n}\n);');

// Every kind, one small file each, with what its view draws.
const KINDS = [
  ['app.js', 'const answer = 42; // the answer\n', '.code-view code[data-coloured="javascript"] .hljs-keyword'],
  ['style.css', 'body { color: red; }\n', '.code-view code[data-coloured="css"] .hljs-selector-tag'],
  ['data.json', '{"name": "vasp", "tags": [true, null]}', '.json-view [data-vasp-node="object[0]/array[1]/null[1]"]'],
  ['people.csv', 'name, age\nada, 36\n\nalan,41\n', '.table-view td >> text=alan'],
  ['people.tsv', 'name\tage\nada\t36\n', '.table-view td >> text=36'],
  ['shop.db', sqlite("create table t(id integer primary key, name text); insert into t(name) values('alice'),('bob');"), '.database-view td >> text=bob'],
  ['costs.xlsx', XLSX, '.database-view td >> text=42'],
  ['report.docx', DOCX, '.docx-view h1[data-vasp-node="h1[0]"] >> text=Report'],
  ['doc.pdf', PDF, '.pdf-view iframe.pdf-frame'],
  ['dot.png', PNG, '.image-view img.picture'],
  ['tone.wav', wav(), '.audio-view canvas.waveform'],
  ['face.woff2', readFileSync(join(top, 'src/vendor/brand/design/type/under.woff2')), '.font-view .specimen-glyph >> nth=0'],
  ['bundle.zip', zipOf({ 'a.txt': 'a', 'sub/b.txt': 'bb' }), '.zip-view td >> text=sub/b.txt'],
  ['home.link', 'title: Home\nlink: https://example.invalid/\ntitle: ignored\n', '.link-view .link-card strong >> text=Home'],
  ['tri.obj', OBJ, '.model-view canvas, .model-view .note'],
  ['song.mid', MIDI, '.midi-view[data-notes="1"] svg.piano-roll rect'],
  ['layout.idml', IDML, '.idml-view .idml-text p >> text=Hello from the page'],
  ['type.glyphs', FONT, '.glyphs-view .lab-cell[data-glyph="A"] path.lab-outline[d^="M600 0"]'],
  ['scene.svg', SVG, '.drawing-view .drawing-layers li >> text=ground'],
  ['readme.md', '# Readme\n\nwords\n', '.text-view h1 >> text=Readme'],
  ['notes', 'just text\n', '.raw pre.source >> text=just text'],
  ['data.bin', Buffer.from([0, 1, 2, 0]), '.raw.invite h2 >> text=no view for ".bin", create one?'],
];

test('each kind of file is drawn by its own view', async () => {
  const dir = folder(Object.fromEntries(KINDS.map(([name, body]) => [name, body])));
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(openAddress(server.origin, dir));
  await page.locator('.stage .row', { hasText: 'app.js' }).waitFor();
  for (const [name, , sel] of KINDS) {
    await page.goto(openAddress(server.origin, dir, name));
    await page.locator('#stage ' + sel).first().waitFor().catch((e) => assert.fail(name + ': ' + e.message));
    if (process.env.VASP_SHOTS) await page.screenshot({ path: join(process.env.VASP_SHOTS, name + '.png') });
  }
  // The drawing is shown as a picture: its script never runs.
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  assert.deepEqual(errors, []);
  await page.close();
});

test('damaged files show a short message in their view and the page keeps working', async () => {
  const cases = [
    ['bad.json', '{"a": [1, 2', '.json-bad .note >> text=/does not parse/'],
    ['bad.pdf', 'not a pdf at all', '.pdf-view .note >> text=not a readable PDF'],
    ['bad.png', 'garbage', '.image-view .note >> text=could not be read'],
    ['bad.db', 'this is not a database', '.database-view .note >> text=No tables'],
    ['bad.woff2', 'nope', '.font-view .note >> text=could not be read'],
    ['bad.zip', 'PK but not really', '.zip-view .note >> text=could not be read'],
    ['bad.wav', 'RIFF nonsense', '.audio-view .note:not([hidden]) >> text=could not be played'],
    ['bad.svg', '<svg><g></svg', '.drawing-view .note >> text=could not be read'],
    ['bad.mid', 'MThd', '.midi-view .note >> text=An empty song'],
    ['empty.mp3', '', '.audio-view button.record >> text=Record sound'],
    ['empty.webm', '', '.video-view button.record >> text=Record video'],
    ['empty.png', '', '.image-view button.record >> text=Take a picture'],
  ];
  const dir = folder({ ...Object.fromEntries(cases.map(([n, b]) => [n, b])), 'ok.md': '# Still here\n' });
  const page = await browser.newPage();
  for (const [name, , sel] of cases) {
    await page.goto(openAddress(server.origin, dir, name));
    await page.locator('#stage ' + sel).first().waitFor().catch((e) => assert.fail(name + ': ' + e.message));
  }
  await page.locator('.rail .row', { hasText: 'ok.md' }).click();
  await page.locator('.text-view h1', { hasText: 'Still here' }).waitFor();
  await page.close();
});

test('markup inside files stays text: code, JSON and tables never run it', async () => {
  const bad = '<img src=x onerror="window.hacked=1">';
  const dir = folder({ 'x.js': '// ' + bad + '\n', 'x.json': JSON.stringify({ k: bad }), 'x.csv': 'a\n' + bad + '\n' });
  const page = await browser.newPage();
  for (const [name, sel] of [['x.js', '.code-view code[data-coloured]'], ['x.json', '.json-view .json-string'], ['x.csv', '.table-view td']]) {
    await page.goto(openAddress(server.origin, dir, name));
    await page.locator('#stage ' + sel, { hasText: 'onerror' }).first().waitFor();
    assert.equal(await page.locator('#stage img').count(), 0, name);
  }
  assert.equal(await page.evaluate(() => window.hacked), undefined);
  await page.close();
});

test('a Markdown save weaves with a change made on disk meanwhile', async () => {
  const dir = folder({ 'plan.md': '# Plan\n\nfirst\n\nlast\n' }, { git: true });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir, 'plan.md'));
  await page.locator('.text-view h1', { hasText: 'Plan' }).waitFor();
  await page.locator('button.edit').click();
  await page.locator('textarea.source-edit').fill('# Plan\n\nfirst, edited here\n\nlast\n');
  writeFileSync(join(dir, 'plan.md'), '# Plan\n\nfirst\n\nlast, edited on disk\n');
  await page.locator('.status', { hasText: 'Changed on disk' }).waitFor();
  await page.keyboard.press('Control+s');
  await page.locator('.status', { hasText: 'Saved' }).waitFor();
  assert.equal(readFileSync(join(dir, 'plan.md'), 'utf8'), '# Plan\n\nfirst, edited here\n\nlast, edited on disk\n');
  await page.close();
});

test('long files show their first screen at once and the rest as the reader scrolls', async () => {
  let md = '';
  for (let i = 0; i < 2000; i++) md += `## Part ${i}\n\n`;
  let csv = 'n\n';
  for (let i = 0; i < 3000; i++) csv += `row ${i}\n`;
  const dir = folder({ 'long.md': md, 'long.csv': csv });
  const page = await browser.newPage();
  for (const [name, last, all] of [['long.md', 'h2[data-vasp-node="h2[1999]"]', '.md h2'], ['long.csv', 'td >> text="row 2999"', '.sheet td']]) {
    await page.goto(openAddress(server.origin, dir, name));
    await page.locator('#stage ' + all).first().waitFor();
    assert.ok(await page.locator('#stage ' + all).count() < 1000, name + ' draws a first part only');
    const end = page.locator('#stage ' + last);
    for (let i = 0; i < 100 && !(await end.count()); i++) {
      await page.locator('#stage').evaluate((s) => { s.scrollTop = s.scrollHeight; });
      await page.waitForTimeout(50);
    }
    await end.waitFor();
  }
  await page.close();
});

test('thumbnails: a blank file shows its kind picture, another is its drawing scaled down', async () => {
  const dir = folder({ 'a.md': '# Small\n', 'empty.csv': '' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir));
  await page.locator('.stage .row', { hasText: 'a.md' }).waitFor();
  const got = await page.evaluate(async () => {
    const { readEntry } = await import('/files.js');
    const { renderEntry } = await import('/views/draw.js');
    const out = [];
    for (const name of ['a.md', 'empty.csv']) {
      const el = await renderEntry(await readEntry(name), { thumb: true, onCleanup() {} });
      el.style.width = '320px';
      document.body.append(el);
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      out.push([el.className, el.querySelector('h1')?.textContent ?? null, el.querySelector('img.kind')?.getAttribute('src') ?? null,
        el.querySelector('.thumb-page')?.style.transform ?? null]);
    }
    return out;
  });
  assert.deepEqual(got, [['thumb', 'Small', null, 'scale(0.25)'], ['thumb blank', null, '/vendor/brand/design/kind/table.svg', null]]);
  await page.close();
});

test('the records of .vasp draw as tables of members and domains, and visits as days', async () => {
  const dir = folder({ 'a.md': '# A\n' });
  const page = await browser.newPage();
  await page.goto(openAddress(server.origin, dir));
  await page.locator('.stage .row', { hasText: 'a.md' }).waitFor();
  const got = await page.evaluate(async () => {
    const { members, domains, visits } = await import('/views/registry.js');
    const cells = (el) => [...el.querySelectorAll('tr')].map((r) => [...r.children].map((c) => c.textContent).join('|'));
    const m = members.render({ path: '.vasp/members', content: 'alice own\nbob view\n\n' });
    const d = domains.render({ path: '.vasp/domains', content: 'a.example main unresolved\n' });
    const v = visits.render({ path: '.vasp/visits', content: '2024-05-02 3 people 7 pages\n  / 5\n  /about 2\n' });
    return [cells(m), cells(d), [...v.querySelectorAll('h3, li')].map((e) => e.textContent)];
  });
  assert.deepEqual(got, [
    ['name|level', 'alice|own', 'bob|view'],
    ['domain|branch|state', 'a.example|main|unresolved'],
    ['2024-05-02 — 3 people, 7 pages', '/5', '/about2'],
  ]);
  await page.close();
});
