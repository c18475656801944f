// The built-in views' own styles (views/views.css), linked into the page once, when a view first loads.
if (typeof document !== 'undefined' && !document.querySelector('link[data-views]')) {
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = '/views/views.css';
  link.dataset.views = '';
  document.head.append(link);
}
