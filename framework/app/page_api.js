// The framework's page API, run first in every top-level document. It defines
// window.__SHELL__ with core.invoke and event.listen / event.unlisten. The invoke key stays in
// this closure: frames of other origins never see it, so their calls are refused.
(function () {
  'use strict';
  if (window !== window.top) return;
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  var KEY = '@@SHELL_INVOKE_KEY@@';
  var channel = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__shellIpc;
  if (!channel) return;
  // Taken now, before any page script can replace them.
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer;
  var Uint8 = Uint8Array;
  var arrayFrom = Array.from;
  var handlers = new Map();
  var nextHandler = 1;

  function message(cmd, args) {
    var m = { cmd: String(cmd), key: KEY };
    if (args instanceof ArrayBufferCtor) {
      m.raw = arrayFrom(new Uint8(args));
    } else if (isView(args)) {
      m.raw = arrayFrom(new Uint8(args.buffer, args.byteOffset, args.byteLength));
    } else {
      m.args = args === undefined ? {} : args;
    }
    return stringify(m);
  }

  function settle(reply) {
    var r;
    try {
      r = parse(reply);
    } catch (e) {
      throw 'malformed reply';
    }
    if (r.ok) return r.value;
    throw r.error;
  }

  function transportError(e) {
    throw String(e && e.message ? e.message : e);
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = message(cmd, args);
    } catch (e) {
      return PromiseCtor.reject(String(e && e.message ? e.message : e));
    }
    return post(text).then(settle, transportError);
  }

  function unlisten(event, eventId) {
    handlers.delete(eventId);
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  function listen(event, handler) {
    var id = nextHandler++;
    handlers.set(id, handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function () { return unlisten(event, id); };
    }, function (e) {
      handlers.delete(id);
      throw e;
    });
  }

  // Called by the native side with the handler ids of this document and the event.
  function deliver(ids, ev) {
    for (var i = 0; i < ids.length; i++) {
      var h = handlers.get(ids[i]);
      if (typeof h === 'function') {
        try { h({ event: ev.event, id: ids[i], payload: ev.payload }); } catch (e) { /* page's */ }
      }
    }
  }

  var api = {
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten }),
  };
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(window, '__SHELL__', {
    value: Object.freeze(api), writable: false, configurable: false, enumerable: false,
  });
})();
