// Runs before anything else: tells whether the page is inside the desktop shell, carries stored
// state over from the plain-HTTP origin the first time the page opens on HTTPS, and lets the
// window be dragged by elements marked data-drag.
(function () {
  var shell = (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell) ||
    (window.chrome && window.chrome.webview) || null;
  window.desktop = !!shell;
  if (!shell) return;
  var post = function (m) { try { shell.postMessage(m); } catch (e) {} };

  var hash = location.hash;
  if (hash.indexOf('#carried=') === 0) {
    try {
      var got = JSON.parse(decodeURIComponent(hash.slice('#carried='.length)));
      for (var k in got) if (Object.prototype.hasOwnProperty.call(got, k)) localStorage.setItem(k, got[k]);
    } catch (e) {}
    history.replaceState(history.state, '', location.pathname + location.search);
  } else if (location.protocol === 'https:') {
    var empty = true;
    try { empty = localStorage.length === 0; } catch (e) {}
    if (empty) {
      try { localStorage.setItem('carried', '1'); } catch (e) {}
      location.replace('http://' + location.host + '/carry.html');
      return;
    }
  }

  var at = null;
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !e.target.hasAttribute || !e.target.hasAttribute('data-drag')) return;
    if (e.detail === 2) { at = [e.clientX, e.clientY]; return; }
    if (e.detail !== 1) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    post('drag');
  }, true);
  document.addEventListener('mouseup', function (e) {
    if (e.button !== 0 || e.detail !== 2 || !e.target.hasAttribute || !e.target.hasAttribute('data-drag')) return;
    if (at && at[0] === e.clientX && at[1] === e.clientY) post('zoom');
    at = null;
  }, true);
})();
