// The glyph lab's record: font sources in the Glyphs 3 format. A new one is an empty family with one
// Regular master on a weight axis.
// The lab itself (views/lab.js) loads on first use.
import { h } from '../core/dom.js';

const source = `{
.appVersion = "3436";
.formatVersion = 3;
axes = (
{
name = Weight;
tag = wght;
}
);
familyName = "New Font";
fontMaster = (
{
axesValues = (
400
);
id = m01;
metricValues = (
{
over = 16;
pos = 800;
},
{
over = 16;
pos = 700;
},
{
over = 16;
pos = 500;
},
{
},
{
over = -16;
pos = -200;
}
);
name = Regular;
}
);
metrics = (
{
type = ascender;
},
{
type = "cap height";
},
{
type = "x-height";
},
{
type = baseline;
},
{
type = descender;
}
);
unitsPerEm = 1000;
versionMajor = 1;
versionMinor = 0;
}
`;

export default {
  name: 'glyphs',
  glyph: 'font',
  ext: ['glyphs'],
  read: 'text',
  unit: 'glyphs',
  blank: source,
  async render(entry) {
    const { drawLab } = await import('./lab.js');
    return h('div.glyphs-view', { 'data-vasp-at': entry.path }, drawLab(entry.content ?? ''));
  },
  upgrade(el, entry, ctx) {
    if (ctx.update) ctx.update(async (text) => {
      if (text == null) return;
      const { drawLab } = await import('./lab.js');
      el.replaceChildren(drawLab(text));
    });
  },
};
