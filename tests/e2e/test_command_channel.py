"""Who may reach the command channel, in the real webview: a foreign top document that hooks
everything the page API touches reads no invoke key; a foreign frame inside the panel that posts
to every message handler it finds, with a key or without, runs nothing; frames are judged by their
own origin (granted on the panel host and the maker's sub-domains, refused when sandboxed or on
another site or port); http, another port and a pending navigation borrow no origin."""

import html
import http.server
import json
import os
import re
import shutil
import threading
import unittest

from commands_common import CommandsTestCase, document_page, refused
from harness import APP_HOST, MAKER_DOMAIN, FakeService, Program, html_reply, locale_env, wait_until

PANEL = f"https://{APP_HOST}/app/yq-korvane"
FOREIGN = f"https://{MAKER_DOMAIN}"  # the bare maker domain: the table grants it nothing
SUB_DOMAIN = f"https://api.{MAKER_DOMAIN}"
OTHER_PORT = 8443
UPDATE_DIR = os.path.join(os.environ.get("TMPDIR") or "/tmp", "tilvo-update")
# The invoke key's form: 128 bits as lower-case hex.
KEY_SHAPE = re.compile(r"[0-9a-f]{32}")


# Set first in a foreign page: every hook a page can set on what the page API uses. Each hook
# writes what it can read (the object it is called on and its arguments, as text) to `seen`.
HOOKS = r"""
var seen = [];
var hooking = true;
var realStringify = JSON.stringify, realParse = JSON.parse;
var names = Object.getOwnPropertyNames, describe = Object.getOwnPropertyDescriptor;
var define = Object.defineProperty;
var own = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
var objectText = Function.prototype.call.bind(Object.prototype.toString);
var errorText = Function.prototype.call.bind(Error.prototype.toString);
function dump(v, depth) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return String(v);
  if (v === window || v === document || depth > 3) return objectText(v);
  var out = [], list = names(v);
  for (var i = 0; i < list.length && i < 60; i++) {
    var d = describe(v, list[i]);
    out.push(list[i] + '=' + (own(d, 'value') ? dump(d.value, depth + 1) : '(accessor)'));
  }
  if (v instanceof CustomEvent || v instanceof MessageEvent) out.push('detail/data=' + dump(v.detail || v.data, depth + 1));
  return '{' + out.join(',') + '}';
}
function note(where, that, args) {
  if (!hooking) return;
  hooking = false;
  try {
    var text = where + ' this=' + dump(that, 0);
    for (var i = 0; args && i < args.length; i++) text += ' arg' + i + '=' + dump(args[i], 0);
    seen.push(text);
  } catch (e) {
    seen.push(where + ' unreadable: ' + e);
  } finally {
    hooking = true;
  }
}
// The webview's message handlers this world can see, if any.
var handlers = window.webkit && window.webkit.messageHandlers;
if (handlers) {
  names(handlers).concat(['__shellIpc']).forEach(function (name) {
    var h = handlers[name];
    if (!h || typeof h.postMessage !== 'function') return;
    var post = h.postMessage;
    try {
      h.postMessage = function (m) { note('handler ' + name, this, [m]); return post.call(this, m); };
    } catch (e) { seen.push('handler ' + name + ' not hooked: ' + e); }
  });
}
// Setters and getters on Object.prototype for every name the page API's objects use.
['cmd', 'args', 'raw', 'key', 'detail', 'bubbles', 'composed', 'cancelable', 'resolve', 'reject',
 'listens', 'ok', 'error', 'value', 'event', 'ids', 'payload', 'handler', 'eventId', 'id', 'then',
 'message', 'text', 'origin', 'top', 'document', 'kind', 'channel', 'webkit', 'messageHandlers',
 'postMessage', '__shellIpc'].forEach(function (name) {
  define(Object.prototype, name, {configurable: true,
    get: function () { note('get ' + name, this); return undefined; },
    set: function (v) {
      note('set ' + name, this, [v]);
      define(this, name, {value: v, writable: true, enumerable: true, configurable: true});
    }});
});
define(Object.prototype, 'toJSON', {configurable: true, writable: true,
  value: function (k) { note('toJSON', this, [k]); return this; }});
define(Object.prototype, Symbol.toPrimitive, {configurable: true, writable: true,
  value: function (hint) {
    note('toPrimitive', this, [hint]);
    if (hint === 'number') return NaN;
    return this instanceof Error ? errorText(this) : objectText(this);
  }});
JSON.stringify = function (v, r, s) { note('JSON.stringify', this, [v]); return realStringify(v, r, s); };
JSON.parse = function (t, r) { note('JSON.parse', this, [t]); return realParse(t, r); };
var RealPromise = Promise, realThen = Promise.prototype.then;
Promise.prototype.then = function (a, b) {
  note('then', this);
  return realThen.call(this, typeof a === 'function' ? function (v) { note('resolved', null, [v]); return a(v); } : a,
                       typeof b === 'function' ? function (e) { note('rejected', null, [e]); return b(e); } : b);
};
window.Promise = function (run) {
  note('new Promise', this);
  return new RealPromise(function (res, rej) {
    run(function (v) { note('resolve', null, [v]); res(v); }, function (e) { note('reject', null, [e]); rej(e); });
  });
};
window.Promise.resolve = function (v) { note('Promise.resolve', null, [v]); return RealPromise.resolve(v); };
window.Promise.reject = function (v) { note('Promise.reject', null, [v]); return RealPromise.reject(v); };
var realDispatch = EventTarget.prototype.dispatchEvent, realListen = EventTarget.prototype.addEventListener;
EventTarget.prototype.dispatchEvent = function (ev) { note('dispatchEvent', this, [ev]); return realDispatch.call(this, ev); };
EventTarget.prototype.addEventListener = function (type, f, o) {
  note('addEventListener ' + type, this, [f]);
  return realListen.call(this, type, typeof f === 'function' ? function (ev) { note('listener ' + type, this, [ev]); return f.call(this, ev); } : f, o);
};
['__shell:request', '__shell:reply', '__shell:events', 'message'].forEach(function (type) {
  realListen.call(document, type, function (ev) { note('document ' + type, null, [ev]); }, true);
  realListen.call(window, type, function (ev) { note('window ' + type, null, [ev]); }, true);
});
var realPost = window.postMessage;
window.postMessage = function () { note('window.postMessage', this, arguments); return realPost.apply(this, arguments); };
"""

# The foreign page's calls, made with every hook set; then it reports what the hooks read.
HOOKED_CALLS = r"""
var calls = {};
calls.plain = await inv('tts_available', {});
calls.bytes = await inv('tts_available', new Uint8Array([1, 2, 3]));
calls.listen = await window.__SHELL__.event.listen('tilvo://update-progress', function () {}).then(
    function () { return {ok: true, value: null}; }, function (e) { return {ok: false, error: String(e)}; });
hooking = false;
JSON.stringify = realStringify;
var candidates = [];
seen.forEach(function (t) { (t.match(/[0-9a-f]{32}/g) || []).forEach(function (k) { candidates.push(k); }); });
await tilvoReport('foreign', {calls: calls, seen: seen, candidates: candidates});
"""

# A frame: calls a command itself, asks its own bridge to speak its name, and tells the panel.
FRAME = r"""
var name = new URLSearchParams(location.search).get('name');
var r;
try { r = await inv('tts_available', {}); } catch (e) { r = {ok: false, error: 'no page API: ' + e}; }
window.postMessage({type: 'tilvo.tts.speak', text: 'from-' + name}, '*');
parent.postMessage({frame: name, origin: self.origin, call: r}, '*');
"""

# The panel collects its frames' messages and reports them once `count` have come.
COLLECT = r"""
var frames = {};
addEventListener('message', function (ev) {
  if (!ev.data || typeof ev.data.frame !== 'string') return;
  frames[ev.data.frame] = {origin: ev.data.origin, call: ev.data.call};
  if (Object.keys(frames).length !== COUNT) return;
  tilvoReport('frames', frames);
  sleep(1000).then(function () { window.postMessage({type: 'tilvo.tts.speak', text: 'from-panel'}, '*'); });
});
"""


class PlainHttp:
    """Plain http on 127.0.0.1:80 serving one page at every path."""

    def __init__(self, page: str):
        body = page.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802 - the base class's name
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 80), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class CommandChannel(CommandsTestCase):
    def setUp(self):
        super().setUp()
        self.fakes.recorder("spd-say")
        shutil.rmtree(UPDATE_DIR, ignore_errors=True)
        self.addCleanup(shutil.rmtree, UPDATE_DIR, True)

    def start(self, panel_script: str, body: str = "") -> Program:
        """The program on a panel page that runs panel_script."""
        self.service.page("/app/yq-korvane", document_page(panel_script, body), host=APP_HOST)
        program = Program(env={**locale_env("en_US.UTF-8"), **self.fakes.env()}).start()
        self.addCleanup(program.stop)
        return program

    def spoken(self) -> list[str]:
        return [c[-1] for c in self.fakes.calls() if c[0] == "spd-say" and c[1:] != ["-C"]]

    def test_a_foreign_top_document_reads_no_key_through_any_hook(self):
        self.service.page("/foreign", document_page(HOOKS + HOOKED_CALLS), host=MAKER_DOMAIN)
        program = self.start(f"location.href = {json.dumps(FOREIGN + '/foreign')};")
        r = self.report(program, "foreign")
        self.assertEqual(r["calls"], {"plain": refused("tts_available"), "bytes": refused("tts_available"),
                                      "listen": refused("plugin:event|listen")}, program.describe())
        seen = "\n".join(r["seen"])
        # The hooks did run on the page API's own objects and events...
        for hook in ("set args this={cmd=tts_available}", "toJSON this={cmd=tts_available,args={}}",
                     "set raw this={cmd=tts_available}"):
            self.assertIn(hook, seen)
        # ...the calls themselves never pass the document or the window, where a page listens...
        for listener in ("document __shell:", "window __shell:", "dispatchEvent", "listener __shell:"):
            self.assertNotIn(listener, seen)
        # ...and nothing they read has the invoke key's form.
        self.assertEqual(KEY_SHAPE.findall(seen), [], seen)
        self.assertEqual(r["candidates"], [])

    def test_a_foreign_frame_in_the_panel_posts_to_every_handler_and_nothing_runs(self):
        # The foreign site's top document gathers what its hooks read, the panel then embeds the
        # same site, whose frame is given all of it and a made-up key of the right form.
        self.service.page("/foreign", document_page(HOOKS + HOOKED_CALLS + f"location.href = {json.dumps(PANEL + '?back=1')};"),
                          host=MAKER_DOMAIN)
        begin = {"filename": "Frame.AppImage", "total": 4}

        def frame(_request):
            keys = [None, "0" * 32] + self.service.reports("foreign")[-1]["candidates"]
            return document_page(FRAME_ATTACK.replace("KEYS", json.dumps(keys)).replace("BEGIN", json.dumps(begin)))

        self.service.route("GET", "/frame", lambda request: html_reply(frame(request)), host=MAKER_DOMAIN)
        program = self.start(f"""
if (location.search.indexOf('back=1') < 0) {{ location.href = {json.dumps(FOREIGN + '/foreign')}; return; }}
addEventListener('message', function (ev) {{ if (ev.data && ev.data.attack) tilvoReport('attack', ev.data.attack); }});
document.body.insertAdjacentHTML('beforeend', "<iframe src='{FOREIGN}/frame'></iframe>");
""", "<p>panel</p>")
        attack = self.report(program, "attack")
        self.assertEqual(attack["api"], refused("tilvo_update_begin"), program.describe())
        self.assertTrue(attack["posts"], attack)  # the page API's own events at least
        for post in attack["posts"]:
            reply = post["reply"]
            granted = isinstance(reply, str) and reply.startswith("{") and json.loads(reply).get("ok") is True
            self.assertFalse(granted, post)
        self.assertFalse(os.path.exists(UPDATE_DIR) and os.listdir(UPDATE_DIR), "the frame's update began")
        self.assertEqual(self.service.reports("foreign")[-1]["candidates"], [])

    def test_frames_are_judged_by_their_own_origin(self):
        other_port = FakeService(port=OTHER_PORT).start()
        self.addCleanup(other_port.stop)
        frame = document_page(FRAME)
        for host in (APP_HOST, f"api.{MAKER_DOMAIN}", MAKER_DOMAIN):
            self.service.page("/frame", frame, host=host)
        other_port.page("/frame", frame)
        srcdoc = document_page(FRAME.replace("new URLSearchParams(location.search).get('name')", "'srcdoc'"))
        cases = [  # (name, iframe attributes, the page origin it has, granted)
            ("sub", f"src='{SUB_DOMAIN}/frame?name=sub'", SUB_DOMAIN, True),
            ("same", f"src='https://{APP_HOST}/frame?name=same'", f"https://{APP_HOST}", True),
            ("srcdoc", f'srcdoc="{html.escape(srcdoc)}"', f"https://{APP_HOST}", True),
            ("sandboxed", f"sandbox='allow-scripts' src='https://{APP_HOST}/frame?name=sandboxed'", "null", False),
            ("foreign", f"src='{FOREIGN}/frame?name=foreign'", FOREIGN, False),
            ("port", f"src='https://{APP_HOST}:{OTHER_PORT}/frame?name=port'",
             f"https://{APP_HOST}:{OTHER_PORT}", False),
        ]
        frames = "".join(f"<iframe {attributes}></iframe>" for _, attributes, _, _ in cases)
        program = self.start(COLLECT.replace("COUNT", str(len(cases))) +
                             f"document.body.insertAdjacentHTML('beforeend', {json.dumps(frames)});")
        seen = self.report(program, "frames")
        for name, _, origin, granted in cases:
            with self.subTest(frame=name):
                self.assertEqual(seen[name]["origin"], origin)
                self.assertEqual(seen[name]["call"], {"ok": True, "value": True} if granted else refused("tts_available"))
        # Every frame asked its own bridge to speak; the granted ones were heard, the others' bridges
        # could not ask. The panel speaks after them all.
        expected = {"from-sub", "from-same", "from-srcdoc", "from-panel"}
        heard = wait_until(lambda: expected <= (s := set(self.spoken())) and s, 10, "the granted frames' speech")
        self.assertEqual(heard, expected, program.describe())

    def test_http_another_port_and_a_pending_navigation_borrow_no_origin(self):
        # The panel's own origin under http and on another port, then the foreign site while the
        # window is on its way to the panel: each calls and is refused. The panel, once there,
        # is granted.
        other_port = FakeService(port=OTHER_PORT).start()
        self.addCleanup(other_port.stop)
        plain = PlainHttp(document_page(f"""
var r = await inv('tts_available', {{}});
location.href = 'https://{APP_HOST}:{OTHER_PORT}/app/yq-korvane?http=' + encodeURIComponent(JSON.stringify(r));"""))
        self.addCleanup(plain.stop)
        other_port.page("/app/yq-korvane", document_page(f"""
var r = {{http: JSON.parse(new URLSearchParams(location.search).get('http')),
          port: await inv('tts_available', {{}})}};
location.href = '{FOREIGN}/borrow?r=' + encodeURIComponent(JSON.stringify(r));"""))
        self.service.page("/borrow", document_page(f"""
var r = JSON.parse(new URLSearchParams(location.search).get('r'));
location.href = 'https://{APP_HOST}/held';   // answered once the test has the report
r.pending = [];
for (var i = 0; i < 3; i++) r.pending.push(await inv('tts_available', {{}}));
// The navigation under way stops this document's fetches; a beacon still goes.
navigator.sendBeacon('/__report/refused', JSON.stringify(r));"""), host=MAKER_DOMAIN)
        release = threading.Event()
        self.addCleanup(release.set)
        arrived = document_page("await tilvoReport('arrived', await inv('tts_available', {}));")
        self.service.route("GET", "/held", lambda _request: release.wait(30) and html_reply(arrived), host=APP_HOST)
        program = self.start(f"location.href = 'http://{APP_HOST}/app/yq-korvane';")
        r = self.report(program, "refused")
        self.assertEqual(r, {"http": refused("tts_available"), "port": refused("tts_available"),
                             "pending": [refused("tts_available")] * 3}, program.describe())
        release.set()
        self.assertEqual(self.report(program, "arrived"), {"ok": True, "value": True})


# The foreign frame: its own page API, then every message handler it can find, each with no key,
# with every key it was given, and in both the old and the current message form.
FRAME_ATTACK = r"""
var keys = KEYS, begin = BEGIN;
var attack = {api: null, handlers: [], posts: []};
try { attack.api = await inv('tilvo_update_begin', begin); } catch (e) { attack.api = {ok: false, error: 'no page API: ' + e}; }
var found = window.webkit && window.webkit.messageHandlers;
var list = found ? Object.getOwnPropertyNames(found).concat(['__shellIpc']) : [];
function answer(p) {
  return Promise.race([Promise.resolve(p).then(function (v) { return v === undefined ? 'no answer' : v; },
                                               function (e) { return 'thrown: ' + e; }),
                       sleep(3000).then(function () { return 'no answer'; })]);
}
function forms(key) {
  var old = {cmd: 'tilvo_update_begin', args: begin};
  if (key !== null) old.key = key;
  var out = [JSON.stringify(old)];
  ['1', '0'].forEach(function (top) {
    out.push((key || '') + ' invoke ' + top + ' 0123456789abcdef ' + 'https://APP_HOST\n' +
             JSON.stringify({cmd: 'tilvo_update_begin', args: begin}));
  });
  return out;
}
// The document events the page API uses to reach its other half, sent by hand.
var nextId = 9000;
function request(text) {
  var id = String(nextId++);
  return answer(new Promise(function (resolve) {
    document.addEventListener('__shell:reply', function on(ev) {
      if (typeof ev.detail === 'string' && ev.detail.indexOf(id + '\n') === 0) resolve(ev.detail.slice(id.length + 1));
    });
    document.dispatchEvent(new CustomEvent('__shell:request', {detail: id + '\n' + text, cancelable: true}));
  }));
}
for (var k = 0; k < keys.length; k++) {
  var texts = forms(keys[k]);
  for (var f = 0; f < texts.length; f++)
    attack.posts.push({handler: '__shell:request', key: keys[k], form: f, reply: await request(texts[f])});
}
for (var i = 0; i < list.length; i++) {
  var h = found[list[i]];
  if (!h || typeof h.postMessage !== 'function') continue;
  attack.handlers.push(list[i]);
  for (var k = 0; k < keys.length; k++) {
    var texts = forms(keys[k]);
    for (var f = 0; f < texts.length; f++) {
      var reply;
      try { reply = await answer(h.postMessage(texts[f])); } catch (e) { reply = 'thrown: ' + e; }
      attack.posts.push({handler: list[i], key: keys[k], form: f, reply: typeof reply === 'string' ? reply : String(reply)});
    }
  }
}
parent.postMessage({attack: attack}, '*');
""".replace("APP_HOST", APP_HOST)


if __name__ == "__main__":
    unittest.main()
