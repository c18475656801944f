// Cleaning what a sealed view hands back: only a fixed set of harmless elements and attributes stays,
// nothing that runs script or reaches outside the view's own place.

// The elements a sealed view may draw with (lower-case local names).
export const ALLOWED = new Set(('a abbr b blockquote br caption code col colgroup dd del details div dl dt em ' +
  'figcaption figure h1 h2 h3 h4 h5 h6 hr i img ins kbd li mark ol p pre q s small span strong sub summary ' +
  'sup table tbody td tfoot th thead tr u ul svg g path rect circle ellipse line polyline polygon text tspan ' +
  'defs lineargradient radialgradient stop clippath mask pattern symbol use marker title desc animate ' +
  'animatetransform animatemotion set').split(' '));

// A value that could load or run something elsewhere. Besides url(), CSS image functions take bare
// strings as addresses (image-set("https://…")), so they reach out just the same.
const REACH = /url\(|@import|expression|javascript:|image-set\(|image\(|cross-fade\(|src\(/i;
const DROPPED = new Set(['srcset', 'action', 'formaction']);

// inside: the absolute form of src when it lies inside the place at base (both absolute), else null.
function inside(src, folder, base) {
  let u;
  try { u = new URL(src, folder); } catch { return null; }
  return u.href.startsWith(base + '/') ? u.href : null;
}

function cleanAttrs(el, folder, base) {
  const tag = el.localName.toLowerCase();
  for (const a of [...el.attributes]) {
    const name = a.name.toLowerCase();
    const v = a.value;
    let keep;
    if (name === 'data-node') {
      el.removeAttribute(a.name);
      if (!REACH.test(v)) el.setAttribute('data-vasp-node', v);
      continue;
    }
    if (name.startsWith('on') || DROPPED.has(name)) keep = false;
    else if (name === 'style') keep = !REACH.test(v);
    else if (name === 'src') {
      const abs = tag === 'img' ? (/^data:image\//i.test(v) ? v : inside(v, folder, base)) : null;
      if (abs && abs !== v) { el.setAttribute(a.name, abs); continue; }
      keep = !!abs;
    } else if (name === 'href' || name === 'xlink:href') keep = v.startsWith('#');
    else if (name === 'attributename') keep = !/href/i.test(v);
    else keep = !REACH.test(v);
    if (!keep) el.removeAttributeNode(a);
  }
}

function walk(node, folder, base) {
  for (const kid of [...node.childNodes]) {
    if (kid.nodeType === 1) {
      if (!ALLOWED.has(kid.localName.toLowerCase())) { kid.remove(); continue; }
      cleanAttrs(kid, folder, base);
      walk(kid, folder, base);
    } else if (kid.nodeType !== 3) kid.remove();
  }
}

// cleanMarkup parses markup as the body of an inert document and keeps only what is allowed; folder is
// the absolute URL of the drawn file's folder (ending in "/"), base the place's absolute base URL.
// It returns the cleaned nodes, adopted into doc.
export function cleanMarkup(markup, folder, base, doc = document) {
  const inert = doc.implementation.createHTMLDocument('');
  inert.body.innerHTML = String(markup ?? '');
  walk(inert.body, folder, base);
  return [...inert.body.childNodes].map((n) => doc.adoptNode(n));
}
