"""Start-up and the main window: the panel address and its request, the one window maximized
with its minimum and restored sizes as the window manager sees them, the title by the user's
language, the webview switches, and the exit when the window is closed."""

import time
import unittest

from harness import process_environ, request_close, resize, unmaximize, wait_until
from startup_common import APP_HOST, PANEL_ADDRESS, PERSIAN_TITLE, StartupTestCase


class MainWindow(StartupTestCase):
    def test_opens_on_the_panel_address_maximized_and_sized_and_exits_0_when_closed(self):
        program = self.start()
        report = self.probe(program)
        self.assertEqual(report, {"href": PANEL_ADDRESS, "panel": PANEL_ADDRESS, "lang": ""})
        request = self.service.requests("/app/yq-korvane")[0]
        self.assertEqual((request.host, request.query), (APP_HOST, {"standalone": ["1"], "sv": ["1.0.0.14"]}))

        window = program.wait_for_window(lambda w: w.maximized, what="the maximized main window")
        self.assertEqual(window.title, "Velmiran")
        self.assertEqual(window.min_size, (480, 360))
        self.assertEqual([w.id for w in program.windows()], [window.id], "the main window is the only one")

        unmaximize(window)
        restored = self.window_once(program, window.id, lambda w: not w.maximized,
                                    "the window restored")
        self.assertEqual((restored.width, restored.height), (1280, 800))

        resize(restored, 200, 100)
        smallest = self.window_once(program, window.id, lambda w: (w.width, w.height) != (1280, 800),
                                    "the window resized")
        self.assertEqual((smallest.width, smallest.height), (480, 360))

        request_close(window)
        self.assertEqual(program.wait(20), 0, program.describe())

    @staticmethod
    def window_once(program, window_id, condition, what):
        """The window as soon as condition holds for it (and its size has settled)."""
        def settled():
            first = program.window(window_id)
            if not condition(first):
                return None
            time.sleep(0.2)
            again = program.window(window_id)
            return again if (again.width, again.height) == (first.width, first.height) else None

        return wait_until(settled, timeout=10, what=what)

    def test_title_follows_the_users_language(self):
        cases = [
            ({"LANG": "fa_IR.UTF-8"}, PERSIAN_TITLE),
            ({"LANG": "en_US.UTF-8"}, "Velmiran"),
            ({"LANG": "C"}, "Velmiran"),
            ({"LC_ALL": "fa_IR.UTF-8", "LANG": "en_US.UTF-8"}, PERSIAN_TITLE),  # LC_ALL first
            ({"LC_ALL": "en_US.UTF-8", "LANG": "fa_IR.UTF-8"}, "Velmiran"),
            ({"LC_MESSAGES": "fa_IR.UTF-8", "LANG": "en_US.UTF-8"}, PERSIAN_TITLE),  # then LC_MESSAGES
        ]
        for env, title in cases:
            with self.subTest(env=env):
                program = self.start(env=env)
                window = program.wait_for_window(what="the main window")
                self.assertEqual(window.title, title)
                program.stop()

    def test_webview_switches_are_set_only_when_absent(self):
        names = ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE")
        cases = [
            ({}, ("1", "1")),
            ({"WEBKIT_DISABLE_COMPOSITING_MODE": ""}, ("1", "")),  # set but empty: left alone
            ({"WEBKIT_DISABLE_DMABUF_RENDERER": "0", "WEBKIT_DISABLE_COMPOSITING_MODE": "0"}, ("0", "0")),
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                env = {name: None for name in names}
                env.update(given)
                program = self.start(env=env)
                self.probe(program)
                # The shell's own environment block does not show later changes; the webview's
                # helper processes, started after them, inherit what the shell set.
                helpers = [pid for pid in program.session_pids() if pid != program.pid]
                self.assertTrue(helpers, "the webview's helper processes run")
                for pid in helpers:
                    environ = process_environ(pid)
                    self.assertEqual(tuple(environ.get(n) for n in names), expected, f"helper {pid}")
                program.stop()


if __name__ == "__main__":
    unittest.main()
