"""The shell's command handler seen from real pages: own-page gates and their refusal texts,
the permission table's refusal for a foreign origin, and granted names the shell does not know."""

import json
import unittest

from commands_common import PAGE_HELPERS
from harness import APP_HOST, MAKER_DOMAIN, OTHER_HOST, FakeService, Program

# callAll(names) answers each command's inv() result, by name.
CALL_SCRIPT = PAGE_HELPERS + """
async function callAll(names) {
  const out = {};
  for (const name of names) out[name] = await inv(name);
  return out;
}
"""


def page(script: str) -> str:
    return "<!doctype html><meta charset=utf-8><title>t</title><script>" + CALL_SCRIPT + script + "</script>"


OK_NULL = {"ok": True, "value": None}
GATES = ["tilvo_app_ready", "tilvo_gate_open", "tilvo_gate_show"]


class OwnPageGates(unittest.TestCase):
    def setUp(self):
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)

    def test_panel_page_passes_the_gates_and_unknown_granted_names_are_not_found(self):
        names = GATES + ["zuvo_devtools", "zuvo_private_window", "zuvo_set_options"]
        self.service.page("/app/yq-korvane", page(f"callAll({names!r}).then(r => tilvoReport('results', r));"))
        with Program() as program:
            results = self.service.wait_for_report("results", timeout=30)
        expected = {name: OK_NULL for name in GATES}
        for name in ["zuvo_devtools", "zuvo_private_window", "zuvo_set_options"]:
            expected[name] = {"ok": False, "error": f"Command {name} not found"}
        self.assertEqual(results, expected, program.describe())

    def test_other_path_and_query_on_the_panel_host_is_still_the_own_page(self):
        # The built-in address decides the host; path, query and an explicit default port are free.
        address = f"https://{APP_HOST}:443/app/other-panel?x=1"
        self.service.page("/app/other-panel", page(
            f"callAll({GATES!r}).then(r => tilvoReport('results', {{href: location.href, r}}));"))
        with Program(args=[address]) as program:
            results = self.service.wait_for_report("results", timeout=30)
        self.assertEqual(results["href"], f"https://{APP_HOST}/app/other-panel?x=1")
        self.assertEqual(results["r"], {name: OK_NULL for name in GATES}, program.describe())

    def test_pages_off_the_panel_host_are_refused_by_own_page_check_or_table(self):
        # The panel page sends the main window to another host of the maker (granted by the
        # table, not the own page), which then goes on to the bare maker domain (not granted).
        self.service.page("/app/yq-korvane", page(f"location.href = 'https://{OTHER_HOST}/probe';"))
        self.service.page("/probe", page(
            f"callAll({GATES!r}).then(r => tilvoReport('other-host', r))"
            f".then(() => {{ location.href = 'https://{MAKER_DOMAIN}/probe'; }});"), host=OTHER_HOST)
        self.service.page("/probe", page(
            "callAll(['tilvo_app_ready', 'tts_available', 'zuvo_devtools'])"
            ".then(r => tilvoReport('maker-domain', r));"), host=MAKER_DOMAIN)
        with Program() as program:
            other = self.service.wait_for_report("other-host", timeout=30)
            bare = self.service.wait_for_report("maker-domain", timeout=30)
        self.assertEqual(other, {
            "tilvo_app_ready": {"ok": False, "error": "ready: not the application's own page"},
            "tilvo_gate_open": {"ok": False, "error": "gate: not the application's own page"},
            "tilvo_gate_show": {"ok": False, "error": "gate: not the application's own page"},
        }, program.describe())
        self.assertEqual(bare, {
            name: {"ok": False, "error": f"Command {name} not allowed by ACL"}
            for name in ["tilvo_app_ready", "tts_available", "zuvo_devtools"]
        }, program.describe())


class Dispatch(unittest.TestCase):
    """Every one of the shell's seventeen commands reaches its own body from the panel page."""

    def test_each_command_reaches_its_body(self):
        calls = [
            # name, arguments, expected reply: ("ok", value) / ("error", exact text) / ("error~", part)
            ("tts_available", {}, ("ok", None)),  # no speech engine on this PATH
            ("tts_speak", {"text": "hi", "rate": "1.5"}, ("error~", "invalid args `rate` for command `tts_speak`")),
            ("tts_speak", {"text": "hi", "rate": None}, ("error", "no tts backend")),  # null rate accepted
            ("tts_stop", {}, ("ok", None)),
            ("tilvo_app_ready", {}, ("ok", None)),
            ("tilvo_gate_open", {}, ("ok", None)),
            ("tilvo_gate_show", {}, ("ok", None)),
            ("tilvo_window_ctl", {"op": "Size"}, ("error", "tilvo_window_ctl: unknown op")),
            ("tilvo_open_window", {}, ("error~", "invalid args `url` for command `tilvo_open_window`")),
            ("tilvo_open_app_window", {"url": "not an address"}, ("error", "bad address")),
            ("tilvo_update_begin", {}, ("error~", "invalid args `filename` for command `tilvo_update_begin`")),
            ("tilvo_update_chunk", {}, ("error~", "invalid args `data` for command `tilvo_update_chunk`")),
            ("tilvo_update_install", {}, ("error", None)),
            ("tilvo_signin_state", {}, ("ok", None)),
            ("tilvo_signin_mint", {}, ("error~", "invalid args `access` for command `tilvo_signin_mint`")),
            ("tilvo_signin_share", {}, ("error~", "invalid args `ticket` for command `tilvo_signin_share`")),
            ("tilvo_signin_forget", {}, ("ok", None)),
            ("tilvo_signin_forget_here", {}, ("ok", None)),
        ]
        # One report per call, each awaited: the last sign-in commands may reload the page.
        script = (f"(async () => {{ for (const [c, a] of {json.dumps([[c, a] for c, a, _ in calls])}) "
                  "await tilvoReport('step', [c, await inv(c, a)]); })();")
        with FakeService() as service:
            service.page("/app/yq-korvane", page(script))
            with Program(env={"PATH": "/usr/bin:/bin"}) as program:
                service.wait_for_report("step", timeout=60, count=len(calls))
                results = [got for _, got in service.reports("step")[:len(calls)]]
        self.assertEqual(len({c for c, _, _ in calls}), 17)
        for (name, args, (kind, expected)), got in zip(calls, results):
            with self.subTest(name=name, args=args):
                self.assertNotEqual(got.get("error"), f"Command {name} not found", program.describe())
                if kind == "ok":
                    self.assertTrue(got["ok"], got)
                    if name in ("tts_stop", "tilvo_app_ready", "tilvo_gate_open", "tilvo_gate_show"):
                        self.assertIsNone(got["value"])
                    elif name == "tts_available":
                        self.assertIs(got["value"], False)
                    elif name in ("tilvo_signin_forget", "tilvo_signin_forget_here"):
                        self.assertIsInstance(got["value"], bool)
                elif kind == "error":
                    self.assertFalse(got["ok"], got)
                    if expected is not None:
                        self.assertEqual(got["error"], expected)
                else:
                    self.assertFalse(got["ok"], got)
                    self.assertIn(expected, got["error"])


if __name__ == "__main__":
    unittest.main()
