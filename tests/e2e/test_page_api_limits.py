"""What one document may have in flight to the program, in the real webview: a foreign page that
floods the command channel without reading a reply leaves the program's memory within bounds and
gets every call answered once; the panel, loaded again in that window, is answered as usual;
update chunks fired without awaiting are appended whole and in order; a burst of small calls is
answered, each once."""

import base64
import json
import os
import shutil
import sys
import unittest

from commands_common import PAGE_HELPERS, CommandsTestCase
from harness import APP_HOST, MAKER_DOMAIN, Program, locale_env

PANEL = f"https://{APP_HOST}/app/yq-korvane"
FOREIGN = f"https://{MAKER_DOMAIN}"
UPDATE_DIR = os.path.join(os.environ.get("TMPDIR") or "/tmp", "tilvo-update")
MiB = 1024 * 1024
# How far the program's own peak resident memory may rise under the flood.
FLOOD_RISE_LIMIT = 256 * MiB


def page(script: str) -> str:
    return ("<!doctype html><html><head><meta charset='utf-8'><title>t</title><script>" + PAGE_HELPERS +
            "\n(async function () {\ntry {\n" + script +
            "\n} catch (e) { tilvoReport('page-error', location.href + ': ' + e + ' ' + e.stack); }"
            "\n})();\n</script></head><body>limits</body></html>")


# The foreign page: forged channel requests and event pumps on its document, then calls through
# the page API, small and of 1 MiB, none awaited; it reports once every call has settled.
FLOOD = r"""
for (var i = 0; i < 100000; i++)
  document.dispatchEvent(new CustomEvent('__shell:request',
      {detail: (900000 + i) + '\n{"cmd":"tts_available","args":{}}', cancelable: true}));
for (var i = 0; i < 100000; i++)
  document.dispatchEvent(new CustomEvent('__shell:request', {detail: 'pump', cancelable: true}));
var api = window.__SHELL__.core, settled = 0, refused = 0, total = 0, twice = 0;
function count(p) {
  total++;
  var once = false;
  function end(ok) { if (once) twice++; once = true; settled++; if (!ok) refused++; }
  p.then(function () { end(true); }, function () { end(false); });
}
for (var i = 0; i < 100000; i++) count(api.invoke('tts_available', {}));
var big = 'x'.repeat(1024 * 1024);
for (var i = 0; i < 2000; i++) count(api.invoke('tts_available', {data: big}));
await waitFor(function () { return settled === total; }, 600000);
await tilvoReport('flood', {total: total, settled: settled, refused: refused, twice: twice});
location.href = 'PANEL?again=1';
""".replace("PANEL", PANEL)

# The panel: the first time it sends the window to the flood (once the test has read the memory
# figures), the second time it calls.
PANEL_PAGE = r"""
if (location.search.indexOf('again=1') < 0) {
  await tilvoReport('loaded', true);
  await sleep(2000);
  location.href = 'FOREIGN/flood';
  return;
}
await tilvoReport('again', await inv('tts_available', {}));
""".replace("FOREIGN", FOREIGN)


def memory_kib(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} for {pid}")


class PageApiLimits(CommandsTestCase):
    def setUp(self):
        super().setUp()
        self.fakes.recorder("spd-say")  # so that tts_available answers true
        shutil.rmtree(UPDATE_DIR, ignore_errors=True)
        self.addCleanup(shutil.rmtree, UPDATE_DIR, True)

    def test_a_flood_leaves_the_program_within_bounds_and_every_call_is_answered_once(self):
        self.service.page("/app/yq-korvane", page(PANEL_PAGE), host=APP_HOST)
        self.service.page("/flood", page(FLOOD), host=MAKER_DOMAIN)
        program = Program(env={**locale_env("en_US.UTF-8"), **self.fakes.env()}).start()
        self.addCleanup(program.stop)
        self.report(program, "loaded")
        before = memory_kib(program.pid, "VmRSS") * 1024
        web_before = {pid: memory_kib(pid, "VmRSS") * 1024 for pid in program.web_process_pids()}
        flood = self.report(program, "flood", timeout=240)
        peak = memory_kib(program.pid, "VmHWM") * 1024
        web_peak = {pid: memory_kib(pid, "VmHWM") * 1024 for pid in program.web_process_pids()}
        print(f"flood: program resident {before / MiB:.0f} MiB before, peak {peak / MiB:.0f} MiB; "
              f"web process resident before {[round(v / MiB) for v in web_before.values()]} MiB, "
              f"peak {[round(v / MiB) for v in web_peak.values()]} MiB", file=sys.stderr)
        # Every call settled once; the foreign site is granted none.
        self.assertEqual(flood, {"total": 102000, "settled": 102000, "refused": 102000, "twice": 0})
        self.assertLessEqual(peak - before, FLOOD_RISE_LIMIT, program.describe())
        self.assertEqual(self.report(program, "again"), {"ok": True, "value": True}, program.describe())

    def test_update_chunks_fired_without_awaiting_arrive_whole_and_in_order(self):
        chunks = [bytes((i * 7 + j) % 251 for j in range(48 * 1024 + i)) for i in range(64)]
        whole = b"".join(chunks)
        encoded = [base64.b64encode(c).decode() for c in chunks]
        program = self.run_page(f"""
var chunks = {json.dumps(encoded)};
var begin = await inv('tilvo_update_begin', {{filename: 'Fired.AppImage', total: {len(whole)}}});
var all = await Promise.all(chunks.map(function (c) {{ return inv('tilvo_update_chunk', {{data: c}}); }}));
await tilvoReport('fired', {{begin: begin, all: all}});
""")
        r = self.report(program, "fired", timeout=60)
        self.assertTrue(r["begin"]["ok"], r["begin"])
        received, want = 0, []
        for c in chunks:
            received += len(c)
            want.append({"ok": True, "value": received})
        self.assertEqual(r["all"], want)
        with open(os.path.join(UPDATE_DIR, "Fired.AppImage"), "rb") as f:
            self.assertEqual(f.read(), whole)

    def test_a_burst_of_small_calls_is_answered_each_once_in_order(self):
        program = self.run_page("""
var n = 20000, seen = new Array(n).fill(0), order = [];
await Promise.all(Array.from({length: n}, function (_, i) {
  return window.__SHELL__.core.invoke('tts_available', {}).then(function (v) {
    if (v === true) seen[i]++;
    order.push(i);
  });
}));
var inOrder = order.every(function (v, i) { return v === i; });
await tilvoReport('burst', {answered: seen.filter(function (c) { return c === 1; }).length, inOrder: inOrder});
""")
        self.assertEqual(self.report(program, "burst", timeout=120), {"answered": 20000, "inOrder": True})


if __name__ == "__main__":
    unittest.main()
