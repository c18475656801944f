// The board's layout: a simulation with fixed constants, so the same folder settles the same way on
// every open. Cards repel and keep apart, ties pull toward a rest length, everything drifts to the
// middle; the result is fitted to the view. Positions are card centres in pixels.

export const K = {
  width: 240, height: 120, pad: 44, rest: 440, spring: 0.025, repel: 300000,
  pullX: 0.004, pullY: 0.012, damping: 0.82, steps: 6, still: 0.08, quiet: 12, edge: 32,
};

// field starts n cards on a circle: card i at angle 2πi/n, radius S/4 around the middle of S × S.
export function field(n, ties) {
  const S = Math.round(K.width * Math.sqrt(n) * 4);
  const cards = Array.from({ length: n }, (_, i) => {
    const a = (2 * Math.PI * i) / Math.max(1, n);
    return { x: S / 2 + (S / 4) * Math.cos(a), y: S / 2 + (S / 4) * Math.sin(a), vx: 0, vy: 0, w: K.width, h: K.height };
  });
  return { S, cards, ties, calm: 0, done: n === 0 };
}

// step moves every card once; it returns the largest speed.
export function step(f) {
  const c = f.cards;
  const n = c.length;
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      const a = c[i];
      const b = c[j];
      const dx = b.x - a.x;
      const dy = b.y - a.y;
      const d2 = Math.max(1, dx * dx + dy * dy);
      const k = K.repel / (d2 * Math.sqrt(d2));
      a.vx -= k * dx; a.vy -= k * dy;
      b.vx += k * dx; b.vy += k * dy;
      // Boxes widened by the padding that overlap on both axes are pushed apart along the lesser.
      const ox = (a.w + b.w) / 2 + K.pad - Math.abs(dx);
      const oy = (a.h + b.h) / 2 + K.pad - Math.abs(dy);
      if (ox > 0 && oy > 0) {
        if (ox < oy) { const s = (dx < 0 ? -1 : 1) * 0.3 * ox / 2; a.vx -= s; b.vx += s; }
        else { const s = (dy < 0 ? -1 : 1) * 0.3 * oy / 2; a.vy -= s; b.vy += s; }
      }
    }
  }
  for (const t of f.ties) {
    const a = c[t.from];
    const b = c[t.to];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const d = Math.max(1, Math.hypot(dx, dy));
    const k = ((d - K.rest) * K.spring) / d;
    a.vx += k * dx; a.vy += k * dy;
    b.vx -= k * dx; b.vy -= k * dy;
  }
  let mx = 0;
  let my = 0;
  for (const a of c) { mx += a.x / n; my += a.y / n; }
  let fastest = 0;
  for (const a of c) {
    a.vx = (a.vx + (mx - a.x) * K.pullX) * K.damping;
    a.vy = (a.vy + (my - a.y) * K.pullY) * K.damping;
    a.x += a.vx;
    a.y += a.vy;
    fastest = Math.max(fastest, Math.hypot(a.vx, a.vy));
  }
  return fastest;
}

// frame runs the steps of one animation frame; the field is done once the largest speed has
// stayed below the still speed for more than the quiet count of frames.
export function frame(f) {
  if (f.done) return false;
  let fastest = 0;
  for (let s = 0; s < K.steps; s++) fastest = Math.max(fastest, step(f));
  f.calm = fastest < K.still ? f.calm + 1 : 0;
  if (f.calm > K.quiet) f.done = true;
  return !f.done;
}

// wake starts a settled field again (a card's measured size changed).
export function wake(f) { f.done = f.cards.length === 0; f.calm = 0; }

// settle runs frames until the field rests (or a frame limit passes).
export function settle(f, limit = 5000) {
  for (let i = 0; i < limit && frame(f); i++);
  return f;
}

// fit: the scale and offset that put the cards' bounding box in a view of w × h with an edge,
// never enlarged, centred.
export function fit(f, w, h) {
  if (!f.cards.length) return { scale: 1, x: 0, y: 0 };
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const a of f.cards) {
    x0 = Math.min(x0, a.x - a.w / 2); x1 = Math.max(x1, a.x + a.w / 2);
    y0 = Math.min(y0, a.y - a.h / 2); y1 = Math.max(y1, a.y + a.h / 2);
  }
  const bw = x1 - x0;
  const bh = y1 - y0;
  const scale = Math.min(1, (w - 2 * K.edge) / bw, (h - 2 * K.edge) / bh);
  return { scale, x: (w - bw * scale) / 2 - x0 * scale, y: (h - bh * scale) / 2 - y0 * scale };
}

// curve: a tie as a slightly bent line between the edges of two boxes, its control point at the
// middle moved across by 0.09 of its length. {x1, y1, cx, cy, x2, y2}
export function curve(a, b) {
  const edge = (p, q) => {
    const dx = q.x - p.x;
    const dy = q.y - p.y;
    const t = Math.min(dx ? (p.w / 2) / Math.abs(dx) : Infinity, dy ? (p.h / 2) / Math.abs(dy) : Infinity, 1);
    return [p.x + dx * t, p.y + dy * t];
  };
  const [x1, y1] = edge(a, b);
  const [x2, y2] = edge(b, a);
  const len = Math.hypot(x2 - x1, y2 - y1);
  const nx = len ? -(y2 - y1) / len : 0;
  const ny = len ? (x2 - x1) / len : 0;
  return { x1, y1, x2, y2, cx: (x1 + x2) / 2 + nx * len * 0.09, cy: (y1 + y2) / 2 + ny * len * 0.09 };
}
