// The style sheet of the views that load on first use (timelines, decks, boards, books), linked
// into the page once, when the first of them draws.
let linked = null;

export function formatSheet() {
  if (linked || typeof document === 'undefined') return;
  linked = document.createElement('link');
  linked.rel = 'stylesheet';
  linked.href = '/views/formats.css';
  document.head.append(linked);
}
