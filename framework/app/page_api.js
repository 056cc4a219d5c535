// The framework's page API, run first in every document (the top one and every frame). It
// defines window.__SHELL__ with core.invoke and event.listen / event.unlisten. It holds no
// secret: calls go as text through DOM events to the framework's own script world in the same
// document (channel.js), which alone can reach the native side and adds the invoke key there.
// The events go on a detached element of this closure's own, the port, handed to that world
// once at the start: page scripts cannot reach it, and document.open() does not erase its
// listeners as it erases the document's.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  // Taken now, before any page script can replace them.
  var doc = document;
  var apply = Reflect.apply;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var port = doc.createElement('shell-port');
  var addListener = EventTarget.prototype.addEventListener;
  var EventCtor = CustomEvent;
  var detailOf = Object.getOwnPropertyDescriptor(CustomEvent.prototype, 'detail').get;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer;
  var Uint8 = Uint8Array;
  var arrayFrom = Array.from;
  var MapCtor = Map;
  var mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  var indexOf = String.prototype.indexOf, slice = String.prototype.slice;

  var REQUEST = '__shell:request', REPLY = '__shell:reply', EVENTS = '__shell:events';
  var pending = new MapCtor();
  var handlers = new MapCtor();
  var nextCall = 1;
  var nextHandler = 1;

  function errorText(e) {
    return String(e && e.message ? e.message : e);
  }

  function body(cmd, args) {
    var m = { cmd: String(cmd) };
    if (args instanceof ArrayBufferCtor) {
      m.raw = arrayFrom(new Uint8(args));
    } else if (isView(args)) {
      m.raw = arrayFrom(new Uint8(args.buffer, args.byteOffset, args.byteLength));
    } else {
      m.args = args === undefined ? {} : args;
    }
    return stringify(m);
  }

  // The framework's world takes the port before any page script runs: now, when its script ran
  // first, else when it says it is ready.
  var linked = false;
  function link() {
    if (linked) return;
    linked = !doc.dispatchEvent(
        new FocusEvent('__shell:port', { relatedTarget: port, cancelable: true }));
    if (linked) doc.removeEventListener('__shell:ready', link, true);
  }
  doc.addEventListener('__shell:ready', link, true);
  link();

  // Hands text to the framework's world; false when nothing there took it.
  function send(text) {
    if (!linked) return false;
    var ev = new EventCtor(REQUEST, { detail: text, cancelable: true });
    return !apply(dispatch, port, [ev]);
  }

  function startEvents() {
    send('pump');
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = body(cmd, args);
    } catch (e) {
      return PromiseCtor.reject(errorText(e));
    }
    var id = nextCall++;
    // A listener added starts this document's event delivery.
    var listens = cmd === 'plugin:event|listen' || cmd === 'plugin:app|register_listener';
    return new PromiseCtor(function (resolve, reject) {
      apply(mapSet, pending, [id, { resolve: resolve, reject: reject, listens: listens }]);
      if (!send(id + '\n' + text)) {
        apply(mapDelete, pending, [id]);
        reject('the command channel is not available');
      }
    });
  }

  apply(addListener, port, [REPLY, function (e) {
    var d = apply(detailOf, e, []);
    if (typeof d !== 'string') return;
    var nl = apply(indexOf, d, ['\n']);
    var id = Number(apply(slice, d, [0, nl]));
    var call = apply(mapGet, pending, [id]);
    if (nl < 0 || !call) return;
    apply(mapDelete, pending, [id]);
    var r;
    try {
      r = parse(apply(slice, d, [nl + 1]));
    } catch (err) {
      return call.reject('malformed reply');
    }
    if (!r.ok) return call.reject(r.error);
    if (call.listens) startEvents();
    call.resolve(r.value);
  }, true]);

  // A batch of events for this document: [{event, ids, payload}, ...].
  apply(addListener, port, [EVENTS, function (e) {
    var d = apply(detailOf, e, []);
    if (typeof d !== 'string') return;
    var batch;
    try {
      batch = parse(d);
    } catch (err) {
      return;
    }
    for (var i = 0; i < batch.length; i++) {
      var ev = batch[i];
      for (var j = 0; j < ev.ids.length; j++) {
        var h = apply(mapGet, handlers, [ev.ids[j]]);
        if (typeof h === 'function') {
          try { h({ event: ev.event, id: ev.ids[j], payload: ev.payload }); } catch (err) { /* page's */ }
        }
      }
    }
  }, true]);

  function unlisten(event, eventId) {
    apply(mapDelete, handlers, [eventId]);
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  function listen(event, handler) {
    var id = nextHandler++;
    apply(mapSet, handlers, [id, handler]);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function () { return unlisten(event, id); };
    }, function (e) {
      apply(mapDelete, handlers, [id]);
      throw e;
    });
  }

  var api = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten }),
  };
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze(api), writable: false, configurable: false, enumerable: false,
  });
})();
