// The style sheet of the kinds a folder can wear (timelines, decks, boards, books), linked into the
// page once, when the first of them draws; drawing waits for it so cards are measured in their look.
let linked = null;

export function wearSheet() {
  if (typeof document === 'undefined') return Promise.resolve();
  if (!linked) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = '/views/wear.css';
    linked = new Promise((ok) => {
      link.onload = ok;
      link.onerror = ok;
      setTimeout(ok, 5000);
    });
    document.head.append(link);
  }
  return linked;
}
