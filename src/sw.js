// The shell worker: pages come from the network and a copy is kept, so a browser that lost the
// server still opens the last page it loaded. Everything else passes untouched.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (e) => {
  if (e.request.destination !== 'document') return;
  e.respondWith((async () => {
    const cache = await caches.open('/__shell');
    try {
      const res = await fetch(e.request);
      if (res.ok) await cache.put('/__shell', res.clone());
      return res;
    } catch (err) {
      return (await cache.match('/__shell')) || Response.error();
    }
  })());
});
