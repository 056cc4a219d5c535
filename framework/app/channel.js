// The framework's half of the page API, run first in every document in a script world of the
// framework's own. Page scripts have no handle on this world: it alone reaches the native
// message handler and holds the invoke key, so no hook a page sets can see the key. It names
// the calling document by its page origin as this world sees it (self.origin: opaque for a
// sandboxed frame, the parent's for about:blank and about:srcdoc; once the document has relaxed
// document.domain, its scheme with that domain, since any document of that domain can then
// script it) and says whether it is the top document; the native side judges every call by it.
//
// The page's half hands this world a detached element of its own, the port, once, as the
// relatedTarget of a "__shell:port" event on the document: at once when this world's script ran
// first, else when this world says "__shell:ready". Both halves then talk only through
// events on the port: no page script can reach it, and document.open(), which erases every
// listener of the document and its window, leaves it alone.
//
// To the native side: KEY " " KIND " " TOP " " DOCUMENT " " ORIGIN [" " OWN] "\n" TEXT, where
// OWN is the document's own origin when ORIGIN is a relaxed one, and KIND is
// "invoke" (TEXT: the page's {"cmd", "args" | "raw"} JSON), "wait" (the answer is the next
// batch of this document's events, or null once it listens to nothing) or "end".
(function () {
  'use strict';
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__shellIpc;
  if (!channel) return;
  // document.open() with write() runs the scripts of the document's start again, in a window
  // that keeps this world's first run, still linked to the port: only that run serves.
  if (Object.prototype.hasOwnProperty.call(window, '__shellChannel')) return;
  Object.defineProperty(window, '__shellChannel', { value: true });
  var KEY = '@@SHELL_INVOKE_KEY@@';
  var doc = document;
  var TOP = window === window.top ? '1' : '0';
  var words = new Uint32Array(2);
  crypto.getRandomValues(words);
  var DOCUMENT = ('0000000' + words[0].toString(16)).slice(-8) +
      ('0000000' + words[1].toString(16)).slice(-8);
  // What one document may have on its way to the native side, sent and not yet answered:
  // calls past either bound wait here, in order, until answers come back.
  var MAX_CALLS = 1024;
  var MAX_UNITS = 4 * 1024 * 1024;  // UTF-16 code units of the calls' texts

  var hostOf = { origin: null, host: '' };
  function pageOrigin() {
    var origin = self.origin;
    if (origin === 'null') return origin;
    if (hostOf.origin !== origin) {
      hostOf.origin = origin;
      try {
        hostOf.host = new URL(origin).hostname;
      } catch (e) {
        hostOf.host = '';
      }
    }
    var domain = doc.domain;
    if (!domain || !hostOf.host || domain === hostOf.host) return origin;
    // Judged as the relaxed origin, and granted only what its own origin is granted too.
    return origin.slice(0, origin.indexOf(':')) + '://' + domain + ' ' + origin;
  }

  function post(kind, text, origin) {
    return channel.postMessage(KEY + ' ' + kind + ' ' + TOP + ' ' + DOCUMENT + ' ' +
                               (origin || pageOrigin()) + '\n' + text);
  }

  var port = null;
  function toPage(type, text) {
    port.dispatchEvent(new CustomEvent(type, { detail: text }));
  }

  function failure(e) {
    return JSON.stringify({ ok: false, error: String(e && e.message ? e.message : e) });
  }

  // ---- calls: sent while under the bounds, else held in order ----------------------------
  var inFlight = 0;
  var inFlightUnits = 0;
  var queue = [];  // the page's request texts, as it handed them
  var head = 0;

  function send(request) {
    var nl = request.indexOf('\n');
    var id = request.slice(0, nl);
    var units = request.length;
    inFlight++;
    inFlightUnits += units;
    function answer(text) {
      inFlight--;
      inFlightUnits -= units;
      toPage('__shell:reply', id + '\n' + text);
      flush();
    }
    var sent;
    try {
      sent = post('invoke', request.slice(nl + 1));
    } catch (e) {
      return answer(failure(e));
    }
    sent.then(function (reply) {
      answer(typeof reply === 'string' ? reply : failure('malformed reply'));
    }, function (err) {
      answer(failure(err));
    });
  }

  function flush() {
    while (head < queue.length) {
      var request = queue[head];
      // One call always goes, however large: none is refused for its size.
      if (inFlight > 0 && (inFlight >= MAX_CALLS || inFlightUnits + request.length > MAX_UNITS))
        break;
      queue[head++] = undefined;
      send(request);
    }
    if (head === queue.length) {
      queue = [];
      head = 0;
    } else if (head > 1024 && head * 2 > queue.length) {
      queue = queue.slice(head);
      head = 0;
    }
  }

  // ---- events: one wait at a time while the document listens ------------------------------
  var waiting = false;
  function wait() {
    window.addEventListener('pagehide', onPageHide);
    var asked = pageOrigin();
    post('wait', '', asked).then(function (batch) {
      if (typeof batch !== 'string' || batch === 'null') {
        waiting = false;
        return;
      }
      // Events granted to the document as it was judged when it asked; one that relaxed
      // document.domain since gets none, and the next wait tells the native side.
      if (pageOrigin() === asked) toPage('__shell:events', batch);
      wait();
    }, function () {
      waiting = false;
    });
  }

  // The document's event listeners end with it. document.open() erases this listener with the
  // window's others; it is added again (adding the same one twice is a no-op) with every wait.
  function onPageHide() {
    if (!waiting) return;
    waiting = false;
    post('end', '');
  }

  function onRequest(e) {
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
    if (nl < 1 || nl > 16 || !/^[0-9]+$/.test(d.slice(0, nl))) return;
    queue.push(d);
    flush();
  }

  function onPort(e) {
    var p = e.relatedTarget;
    if (port || !p || p.nodeType !== Node.ELEMENT_NODE || p.isConnected) return;
    port = p;
    doc.removeEventListener('__shell:port', onPort, true);
    e.preventDefault();  // linked
    port.addEventListener('__shell:request', onRequest);
  }
  doc.addEventListener('__shell:port', onPort, true);
  doc.dispatchEvent(new Event('__shell:ready'));
})();
