// The service worker of the application: it takes control of every page at once and leaves
// every request to the network, so pages and data are never served stale.
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
