// The framework's half of the page API, run first in every document in a script world of the
// framework's own. Page scripts have no handle on this world: it alone reaches the native
// message handler and holds the invoke key, so no hook a page sets can see the key. It names
// the calling document by its own origin as this world sees it (self.origin: opaque for a
// sandboxed frame, the parent's for about:blank and about:srcdoc) and says whether it is the
// top document; the native side judges every call by that.
//
// To the native side: KEY " " KIND " " TOP " " DOCUMENT " " ORIGIN "\n" TEXT, where KIND is
// "invoke" (TEXT: the page's {"cmd", "args" | "raw"} JSON), "wait" (the answer is the next
// batch of this document's events, or null once it listens to nothing) or "end".
(function () {
  'use strict';
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__shellIpc;
  if (!channel) return;
  var KEY = '@@SHELL_INVOKE_KEY@@';
  var doc = document;
  var TOP = window === window.top ? '1' : '0';
  var words = new Uint32Array(2);
  crypto.getRandomValues(words);
  var DOCUMENT = ('0000000' + words[0].toString(16)).slice(-8) +
      ('0000000' + words[1].toString(16)).slice(-8);

  function post(kind, text) {
    return channel.postMessage(
        KEY + ' ' + kind + ' ' + TOP + ' ' + DOCUMENT + ' ' + self.origin + '\n' + text);
  }

  function toPage(type, text) {
    doc.dispatchEvent(new CustomEvent(type, { detail: text }));
  }

  function failure(e) {
    return JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) });
  }

  var waiting = false;
  function wait() {
    post('wait', '').then(function (batch) {
      if (typeof batch !== 'string' || batch === 'null') {
        waiting = false;
        return;
      }
      toPage('__shell:events', batch);
      wait();
    }, function () {
      waiting = false;
    });
  }

  doc.addEventListener('__shell:request', function (e) {
    var d = e.detail;
    if (typeof d !== 'string') return;
    e.preventDefault();  // taken
    if (d === 'pump') {
      if (!waiting) {
        waiting = true;
        wait();
      }
      return;
    }
    var nl = d.indexOf('\n');
    var id = d.slice(0, nl);
    if (nl < 1 || nl > 16 || !/^[0-9]+$/.test(id)) return;
    function answer(text) {
      toPage('__shell:reply', id + '\n' + text);
    }
    post('invoke', d.slice(nl + 1)).then(function (reply) {
      answer(typeof reply === 'string' ? reply : failure('malformed reply'));
    }, function (err) {
      answer(failure(err));
    });
  }, true);

  // The document's event listeners end with it.
  window.addEventListener('pagehide', function () {
    if (!waiting) return;
    waiting = false;
    post('end', '');
  });
})();
