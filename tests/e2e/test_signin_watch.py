"""The sign-out watch of the real program: a sign-out made by another instance clears this one's
web session and sends its main window to the start address, once per marker value."""

import time
import unittest

from harness import request_close, wait_until
from signin_common import PANEL_PATH, RUN_ADDRESS, SigninTestCase, command_page

LINE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"


class SignoutWatch(SigninTestCase):
    def setUp(self):
        super().setUp()
        self.serve()

    def start_watching(self, calls=()):
        self.service.page(PANEL_PATH, command_page(list(calls)))
        self.service.page("/app/other", command_page())
        program = self.start([RUN_ADDRESS])
        self.service.wait_for_report("load", timeout=30)
        wait_until(lambda: "start: own sign-in (no-record)" in self.signin_lines(program), 30, "start line")
        return program

    def watch_lines(self, program):
        return [line for line in self.signin_lines(program) if line == LINE]

    def loads(self, path_suffix):
        return [r for r in self.service.reports("load") if r["href"].endswith(path_suffix)]

    def test_another_instances_sign_out_clears_and_shows_the_start_address_once(self):
        program = self.start_watching()
        status, out, _ = self.run_option("--tilvo-signout")
        self.assertEqual((status, out), (0, "shared sign-in: signed out (no record)\n"))

        self.wait_for_line(program, LINE, timeout=15)
        wall = self.service.wait_for_report("load", timeout=30, count=2)
        self.assertEqual(wall["href"], RUN_ADDRESS)  # the start address, not the built-in panel address
        self.assertEqual(wall["cookie"], "", "the panel's cookie is gone")
        self.assertNotIn("cookie", self.service.requests(PANEL_PATH)[-1].headers)

        # The same marker, then an older one: nothing more happens.
        time.sleep(3.5)
        self.write_marker(self.marker() - 5)
        time.sleep(3.5)
        self.assertEqual(len(self.watch_lines(program)), 1, program.describe())
        self.assertEqual(len(self.service.reports("load")), 2)

        # A newer marker is acted on again.
        self.write_marker(int(time.time() * 1000) + 60_000)
        wait_until(lambda: len(self.watch_lines(program)) == 2, 15, "the second sign-out line")

    def test_only_the_main_window_is_sent_back_and_the_watch_ends_with_it(self):
        program = self.start_watching([["tilvo_open_window",
                                        {"url": "https://app.tilvo.example/app/other", "label": "side"}]])
        wait_until(lambda: self.loads("/app/other"), 30, "the further window's page")
        wait_until(lambda: len(program.windows()) == 2, 30, "two windows")

        self.write_marker(int(time.time() * 1000) + 60_000)
        self.wait_for_line(program, LINE, timeout=15)
        self.service.wait_for_report("load", timeout=30, count=3)
        time.sleep(3)
        # Three loads in all: main's first, the further window's, main's wall. A further window
        # sent back too would have added a fourth.
        self.assertEqual(len(self.service.reports("load")), 3, "the further window stays where it is")
        self.assertEqual(len(self.loads("/app/other")), 1)

        # Close the main window; the further window keeps the program running.
        main, = [w for w in program.windows() if w.title == "Velmiran"]  # the English title
        request_close(main)
        wait_until(lambda: len(program.windows()) == 1, 15, "the main window to close")
        self.assertTrue(program.running())
        time.sleep(3.5)  # the watcher's next poll finds the window gone and ends
        self.write_marker(int(time.time() * 1000) + 120_000)
        time.sleep(4)
        self.assertEqual(len(self.watch_lines(program)), 1, program.describe())


if __name__ == "__main__":
    unittest.main()
