// Node outlines: a file's outline is its node listing (the file's path listed as a folder); nodes are
// found by their path of names, and a text span by the deepest node that overlaps it.
import { cloudAs } from '../core/net.js';
import { originOf } from '../server.js';

// nodeList: the outline rows of an entry's file ([] when it has none).
export async function nodeList(entry) {
  const got = await cloudAs(originOf(entry), entry.file + '/');
  return (got && got.rows) || [];
}

// tagOf and indexOf read a node name such as "h2[3]".
export const tagOf = (name) => name.split('[')[0];
export const indexOf = (name) => Number((/\[(\d+)\]$/.exec(name) || [])[1] ?? -1);

// findNode walks a path of names ("body[1]/p[3]") from the roots.
export function findNode(roots, path) {
  let level = roots;
  let node = null;
  for (const step of path.split('/').filter(Boolean)) {
    node = (level || []).find((n) => n.name.toLowerCase() === step.toLowerCase());
    if (!node) return null;
    level = node.kids;
  }
  return node;
}

// locate: the path of the deepest node whose range overlaps [from, to), or null.
export function locate(roots, from, to = from + 1) {
  let best = null;
  const visit = (nodes, prefix) => {
    for (const n of nodes || []) {
      const at = n.at || 0;
      if (at < to && at + n.size > from) {
        best = prefix + n.name;
        visit(n.kids, best + '/');
      }
    }
  };
  visit(roots, '');
  return best;
}
