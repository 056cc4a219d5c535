"""tilvo_open_window against the real program: labels, one window per label, sizes, titles,
the address check and what the permission table lets each label's pages do."""

import unittest

from harness import PANEL_ADDRESS, active_window_id, wait_until
from window_driver import DrivenProgramTest

OK = {"ok": True, "value": None}


class OpenWindow(DrivenProgramTest):
    def test_labels_are_sanitised_and_name_one_window(self):
        # (label argument, channel of the page it opens or None when it must reuse a window)
        steps = [
            ({"label": "Battle 1!"}, "b1"),
            ({"label": "Battle1"}, None),
            ({"label": "Bat.tle 1"}, None),
            ({}, "game"),
            ({"label": ""}, None),
            ({"label": "\u0646\u0628\u0631\u062f"}, None),
            ({"label": "tilvo-game"}, None),
            ({"label": "a" * 60}, "a60"),
            ({"label": "a" * 48}, None),
            ({"label": "a" * 47}, "a47"),
        ]
        opened = 1
        for args, channel in steps:
            with self.subTest(args=args):
                known = self.known_windows()
                self.assertEqual(self.open_window(channel or "reused", **args), OK)
                if channel:
                    self.service.wait_for_report("loaded-" + channel, timeout=30)
                    self.wait_for_new_window(known, f"a window for {args}")
                    opened += 1
        # A barrier: once a last window is up, a stray one from the reusing calls would be too.
        self.open_window("last", label="last")
        self.service.wait_for_report("loaded-last", timeout=30)
        wait_until(lambda: len(self.program.windows()) == opened + 1, 10, "every window mapped")
        self.assertEqual(self.service.reports("loaded-reused"), [])
        self.assertEqual(len(self.program.windows()), opened + 1)

    def test_same_label_brings_the_first_window_forward(self):
        battle = self.open_battle_window("first")
        self.assertEqual(self.driver.call("main", "tilvo_window_ctl", {"op": "front"}), OK)
        wait_until(lambda: active_window_id() == self.main.id, 10, "the main window in front")
        self.service.page("/w/second", "<!doctype html><p>second</p>")
        self.assertEqual(self.open_window("x", url="https://app.tilvo.example/w/second",
                                          label="tilvo-battle-1"), OK)
        wait_until(lambda: active_window_id() == battle.id, 10, "the battle window in front")
        self.assertEqual(self.service.requests("/w/second"), [])
        # Still the first page, which still answers.
        self.assertEqual(self.driver.call("first", "tilvo_window_ctl", {"op": "front"}), OK)
        self.assertEqual(len(self.program.windows()), 2)

    def test_main_label_fronts_the_main_window_and_leaves_its_page(self):
        self.open_battle_window()
        wait_until(lambda: active_window_id() != self.main.id, 10, "the battle window in front")
        panel_loads = len(self.service.requests("/app/yq-korvane"))
        self.assertEqual(self.open_window("x", url="https://app.tilvo.example/w/elsewhere", label="main"), OK)
        wait_until(lambda: active_window_id() == self.main.id, 10, "the main window in front")
        self.assertEqual(self.service.requests("/w/elsewhere"), [])
        self.assertEqual(len(self.service.requests("/app/yq-korvane")), panel_loads)
        self.assertEqual(len(self.program.windows()), 2)

    def test_new_window_size_title_and_script(self):
        # A new window larger than the screen is fitted to it by the window manager, so the
        # upper clamps show only through "size" (see the window control tests).
        cases = [
            ({"width": 100, "height": 100}, (480, 360), "\u062a\u06cc\u0644\u0648\u0648"),
            ({}, (1280, 800), "\u062a\u06cc\u0644\u0648\u0648"),
            ({"width": 700.4, "height": 500, "title": 'Battle <&> "1"'}, (700, 500), 'Battle <&> "1"'),
            ({"width": 1000, "height": 300, "title": ""}, (1000, 360), ""),
        ]
        for n, (args, (w, h), title) in enumerate(cases):
            with self.subTest(args=args):
                known = self.known_windows()
                channel = f"s{n}"
                self.assertEqual(self.open_window(channel, label=f"size-{n}", **args), OK)
                loaded = self.service.wait_for_report("loaded-" + channel, timeout=30)
                window = self.wait_for_new_window(known, f"the window of {args}")
                self.assertFalse(window.maximized)
                self.assertEqual(window.title, title)
                wait_until(lambda: (lambda x: (x.width, x.height) == (w, h))(self.program.window(window.id)),
                           10, f"{w} x {h}: {self.program.window(window.id)}")
                # The further window's script: the built-in panel address, no boot language.
                self.assertEqual(loaded["panel"], PANEL_ADDRESS)
                self.assertEqual(loaded["bootLang"], "undefined")

    def test_permission_table_by_label(self):
        cases = [("tilvo-battle-7", True), ("private-x", True), ("tilvo-game", False), ("battle-1", False)]
        for n, (label, allowed) in enumerate(cases):
            with self.subTest(label=label):
                channel = f"p{n}"
                self.assertEqual(self.open_window(channel, label=label), OK)
                self.service.wait_for_report("loaded-" + channel, timeout=30)
                result = self.driver.call(channel, "tilvo_window_ctl", {"op": "front"})
                if allowed:
                    self.assertEqual(result, OK)
                else:
                    self.assertEqual(result, {"ok": False,
                                              "error": "Command tilvo_window_ctl not allowed by ACL"})

    def test_address_check(self):
        cases = [
            ("http://app.tilvo.example/w/other", "tilvo_open_window: foreign host refused"),
            ("https://sub.app.tilvo.example/w/other", "tilvo_open_window: foreign host refused"),
            ("https://www.tilvo.example/w/other", "tilvo_open_window: foreign host refused"),
            ("/app/x", "tilvo_open_window: bad address"),
            ("not an address", "tilvo_open_window: bad address"),
        ]
        for url, error in cases:
            with self.subTest(url=url):
                self.assertEqual(self.open_window("refused", url=url, label="tilvo-battle-2"),
                                 {"ok": False, "error": error})
        # Another port on the panel host passes the check (nothing listens there).
        known = self.known_windows()
        self.assertEqual(self.open_window("port", url="https://app.tilvo.example:4444/w/other",
                                          label="tilvo-battle-3"), OK)
        self.wait_for_new_window(known, "the window on another port")
        self.assertEqual(self.service.reports("loaded-refused"), [])
        missing = self.driver.call("main", "tilvo_open_window", {"label": "x"})
        self.assertFalse(missing["ok"])
        self.assertIn("url", missing["error"])


if __name__ == "__main__":
    unittest.main()
