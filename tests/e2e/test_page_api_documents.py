"""The page API and the documents that hold it, in the real webview: a frame that relaxes
document.domain is judged as the domain it set, so a page of that domain borrows none of its
rights; calls and event listening keep working across document.open(), on a frame and on the top
document, and a call pending across it settles once."""

import json
import unittest

from commands_common import CommandsTestCase, document_page, refused
from harness import APP_HOST, MAKER_DOMAIN, FakeService, Program, locale_env

PANEL = f"https://{APP_HOST}/app/yq-korvane"
FOREIGN = f"https://{MAKER_DOMAIN}"  # the bare maker domain: the table grants it nothing
SUB_DOMAIN = f"api.{MAKER_DOMAIN}"   # granted, as the maker's sub-domains are
SUB_APP = f"sub.{APP_HOST}"          # granted too
OTHER_PORT = 8443


# A frame on the granted sub-domain: relaxes document.domain when asked, calls a command itself
# and tells its parent.
FRAME = r"""
var relax = location.search.indexOf('relax=1') >= 0;
if (relax) document.domain = 'MAKER_DOMAIN';
parent.postMessage({relax: relax, own: await inv('plugin:app|version', {})}, '*');
""".replace("MAKER_DOMAIN", MAKER_DOMAIN)

# The foreign top page: embeds the frame, waits for it, then relaxes its own document.domain and
# calls through the frame's page API.
BORROWER = r"""
var frame = document.createElement('iframe');
var told = new Promise(function (resolve) {
  addEventListener('message', function (ev) { if (ev.data && 'own' in ev.data) resolve(ev.data); });
});
frame.src = 'https://SUB_DOMAIN/frame' + location.search;
document.body.appendChild(frame);
var r = await told;
document.domain = 'MAKER_DOMAIN';
try {
  r.borrowed = await frame.contentWindow.__SHELL__.core.invoke('plugin:app|version', {}).then(
      function (v) { return {ok: true, value: v}; }, function (e) { return {ok: false, error: String(e)}; });
} catch (e) {
  r.borrowed = {thrown: e.name};
}
await tilvoReport('borrow', r);
""".replace("SUB_DOMAIN", SUB_DOMAIN).replace("MAKER_DOMAIN", MAKER_DOMAIN)

# The panel, with a same-origin frame whose document it opens again, three times in a row.
# Each round: a call, a listener added, and a call made just before open() that settles after it.
OPEN_FRAME = r"""
var frame = document.createElement('iframe');
frame.src = '/blank';
var loaded = new Promise(function (resolve) { frame.onload = resolve; });
document.body.appendChild(frame);
await loaded;
var api = frame.contentWindow.__SHELL__;
function within(p, ms) {
  return Promise.race([p.then(function (v) { return {ok: true, value: v === undefined ? null : v}; },
                              function (e) { return {ok: false, error: String(e)}; }),
                       sleep(ms).then(function () { return 'no answer'; })]);
}
var heard = [];
var r = {before: await within(api.core.invoke('tts_available', {}), 3000), rounds: []};
for (var round = 0; round < 3; round++) {
  var settled = 0;
  var across = api.core.invoke('tts_available', {});
  across.then(function () { settled++; }, function () { settled++; });
  var d = frame.contentDocument;
  d.open(); d.write('<p>round ' + round + '</p>'); d.close();
  let n = round;
  r.rounds.push({
    across: await within(across, 3000),
    call: await within(api.core.invoke('tts_available', {}), 3000),
    listen: await within(api.event.listen('tilvo://update-progress', function (e) {
      heard.push(n + ':' + e.payload.received);
    }).then(function () { return 'listening'; }), 3000),
  });
  await sleep(50);
  r.rounds[round].settled = settled;
}
// An event after the last open() reaches the listeners of every round.
await inv('tilvo_update_begin', {filename: 'Open.AppImage', total: 4});
await inv('tilvo_update_chunk', {data: btoa('abcd')});
await waitFor(function () { return heard.length >= 3; }, 3000);
await sleep(200);
r.heard = heard.sort();
await tilvoReport('frame', r);
"""

# The panel opens its own top document; the script it writes calls and listens again.
OPEN_TOP = r"""
var before = await inv('tts_available', {});
document.open();
document.write('<!doctype html><p>written</p><script>(' + function () {
  var heard = [];
  Promise.race([
    (async function () {
      var r = {call: await inv('tts_available', {})};
      await window.__SHELL__.event.listen('tilvo://update-progress', function (e) { heard.push(e.payload.received); });
      r.begin = await inv('tilvo_update_begin', {filename: 'Top.AppImage', total: 3});
      r.chunk = await inv('tilvo_update_chunk', {data: btoa('xyz')});
      await waitFor(function () { return heard.length >= 1; }, 3000);
      r.heard = heard;
      return r;
    })(),
    sleep(5000).then(function () { return 'no answer'; })]).then(function (r) { tilvoReport('top', r); });
} + ')();</' + 'script>');
document.close();
BEFORE = before;
"""


# A frame inside the panel: listens for update progress, relaxes document.domain to RELAX when
# given, tells the panel, then reports the events it heard and its own call once the panel has
# made some.
RELAXING_FRAME = r"""
var relax = new URLSearchParams(location.search).get('relax');
var heard = [];
var listening = await window.__SHELL__.event.listen('tilvo://update-progress', function (e) {
  heard.push(e.payload.received);
}).then(function () { return true; }, function (e) { return String(e); });
if (relax) document.domain = relax;
parent.postMessage({ready: true}, '*');
await sleep(1500);
parent.postMessage({listening: listening, heard: heard, own: await inv('plugin:app|version', {})}, '*');
"""

# The panel: embeds the frame, makes update progress once it is ready, and reports the frame's
# findings.
RELAXING_PANEL = r"""
var frame = document.createElement('iframe');
frame.src = FRAME_URL;
var ready = new Promise(function (r) { addEventListener('message', function (ev) { if (ev.data.ready) r(); }); });
var found = new Promise(function (r) { addEventListener('message', function (ev) { if ('heard' in ev.data) r(ev.data); }); });
document.body.appendChild(frame);
await ready;
await inv('tilvo_update_begin', {filename: 'Relax.AppImage', total: 4});
await inv('tilvo_update_chunk', {data: btoa('abcd')});
await tilvoReport('relaxing', await found);
"""

# After document.open() and write(), the scripts of the document's start run again: the page
# then offers a port of its own, which nothing may take.
FORGED_PORT = r"""
function offer() {
  var mine = document.createElement('x');
  return !document.dispatchEvent(new FocusEvent('__shell:port', {relatedTarget: mine, cancelable: true}));
}
var r = {before: offer(), after: []};
for (var i = 0; i < 3; i++) {
  document.open(); document.write('<p>again</p>'); document.close();
  r.after.push(offer());
}
r.call = await inv('plugin:app|version', {});
await tilvoReport('forged', r);
"""


class PageApiDocuments(CommandsTestCase):
    def setUp(self):
        super().setUp()
        self.fakes.recorder("spd-say")  # so that tts_available answers true

    def start(self, panel_script: str) -> Program:
        self.service.page("/app/yq-korvane", document_page(panel_script), host=APP_HOST)
        program = Program(env={**locale_env("en_US.UTF-8"), **self.fakes.env()}).start()
        self.addCleanup(program.stop)
        return program

    def test_a_relaxed_document_domain_lends_no_rights(self):
        self.service.page("/frame", document_page(FRAME), host=SUB_DOMAIN)
        self.service.page("/borrow", document_page(BORROWER), host=MAKER_DOMAIN)
        version = {"ok": True, "value": "1.0.0"}
        cases = [  # (query, the frame's own call, what the top page gets through the frame)
            ("?relax=1", refused("plugin:app|version"), refused("plugin:app|version")),
            ("?relax=0", version, {"thrown": "SecurityError"}),
        ]
        for i, (query, own, borrowed) in enumerate(cases):
            with self.subTest(query=query):
                program = self.start(f"location.href = {json.dumps(FOREIGN + '/borrow' + query)};")
                r = self.report(program, "borrow", count=i + 1)
                self.assertEqual(r["relax"], query == "?relax=1")
                self.assertEqual(r["own"], own, program.describe())
                self.assertEqual(r["borrowed"], borrowed, program.describe())
                program.stop()

    def test_a_relaxed_frame_is_granted_only_what_its_own_origin_is_and_hears_no_more_events(self):
        other_port = FakeService(port=OTHER_PORT).start()
        self.addCleanup(other_port.stop)
        frame = document_page(RELAXING_FRAME)
        self.service.page("/frame", frame, host=SUB_APP)
        self.service.page("/frame", frame, host=SUB_DOMAIN)
        other_port.page("/frame", frame)
        version = {"ok": True, "value": "1.0.0"}
        cases = [  # (frame address, what it hears, its own call after)
            (f"https://{SUB_DOMAIN}/frame", [4], version),
            # Relaxed to a domain that no grant names: refused, and its events end.
            (f"https://{SUB_DOMAIN}/frame?relax={MAKER_DOMAIN}", [], refused("plugin:app|version")),
            # Both its own origin and the one it relaxed to are granted.
            (f"https://{SUB_APP}/frame?relax={APP_HOST}", [], version),
            # Relaxed to a granted origin from a port that no grant names: still refused.
            (f"https://{SUB_APP}:{OTHER_PORT}/frame?relax={APP_HOST}", [], refused("plugin:app|version")),
        ]
        for i, (address, heard, own) in enumerate(cases):
            with self.subTest(frame=address):
                program = self.start(RELAXING_PANEL.replace("FRAME_URL", json.dumps(address)))
                r = self.report(program, "relaxing", count=i + 1)
                granted_port = f":{OTHER_PORT}/" not in address
                self.assertEqual(r["listening"], True if granted_port else refused("plugin:event|listen")["error"])
                self.assertEqual(r["heard"], heard, program.describe())
                self.assertEqual(r["own"], own)
                program.stop()

    def test_document_open_gives_a_page_no_channel_of_its_own(self):
        program = self.start(FORGED_PORT)
        self.assertEqual(self.report(program, "forged"),
                         {"before": False, "after": [False] * 3, "call": {"ok": True, "value": "1.0.0"}})

    def test_a_frame_keeps_its_page_api_across_document_open(self):
        self.service.page("/blank", "<!doctype html><p>frame</p>", host=APP_HOST)
        program = self.start(OPEN_FRAME)
        r = self.report(program, "frame")
        yes = {"ok": True, "value": True}
        self.assertEqual(r["before"], yes, program.describe())
        for i, got in enumerate(r["rounds"]):
            with self.subTest(round=i):
                self.assertEqual(got, {"across": yes, "call": yes, "listen": {"ok": True, "value": "listening"},
                                       "settled": 1})
        self.assertEqual(r["heard"], ["0:4", "1:4", "2:4"])

    def test_the_top_document_keeps_its_page_api_across_document_open(self):
        program = self.start(OPEN_TOP)
        r = self.report(program, "top")
        self.assertNotEqual(r, "no answer", program.describe())
        self.assertEqual(r["call"], {"ok": True, "value": True})
        self.assertTrue(r["begin"]["ok"] and r["begin"]["value"].endswith("/Top.AppImage"), r)
        self.assertEqual(r["chunk"], {"ok": True, "value": 3})
        self.assertEqual(r["heard"], [3])


if __name__ == "__main__":
    unittest.main()
