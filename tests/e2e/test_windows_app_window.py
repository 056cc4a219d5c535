"""tilvo_open_app_window against the real program: a second instance of the program on the
serialized address, and the address check's un-prefixed texts."""

import os
import unittest

from harness import all_client_windows, wait_until
from window_driver import DrivenProgramTest, driven_page

OK = {"ok": True, "value": None}


def command_line(pid: int) -> list[str]:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [part.decode("utf-8", "replace") for part in f.read().split(b"\0")[:-1]]
    except OSError:
        return []


class OpenAppWindow(DrivenProgramTest):
    def instances(self):
        """(pid, arguments) of every run of the program's executable in the test's session."""
        exe = os.path.realpath(self.program.exe)
        found = []
        for pid in self.program.session_pids():
            args = command_line(pid)
            if args and os.path.realpath(args[0]) == exe:
                found.append((pid, args[1:]))
        return sorted(found)

    def test_second_instance_on_the_serialized_address(self):
        self.service.page("/app/second", driven_page())
        self.assertEqual(self.driver.call("main", "tilvo_open_app_window",
                                          {"url": "https://APP.Tilvo.EXAMPLE/app/second?ch=second&x=A"}), OK)
        address = "https://app.tilvo.example/app/second?ch=second&x=A"
        second = wait_until(lambda: [i for i in self.instances() if i[0] != self.program.pid], 20,
                            "a second instance")
        self.assertEqual(second, [(second[0][0], [address])])
        # The new instance is a whole program: its main window shows the address and its page,
        # in a window labelled "main" on the panel host, may call commands.
        loaded = self.service.wait_for_report("loaded-second", timeout=30)
        self.assertEqual(loaded["href"], address)
        self.assertEqual({r.host for r in self.service.requests("/app/second")}, {"app.tilvo.example"})
        self.assertEqual(self.driver.call("second", "tilvo_window_ctl", {"op": "front"}), OK)
        windows = wait_until(lambda: [w for w in all_client_windows() if w.pid == second[0][0] and w.mapped],
                             20, "the second instance's window")
        self.assertTrue(windows[0].maximized)
        # The calling program is unchanged.
        self.assertTrue(self.program.window(self.main.id).maximized)
        self.assertEqual(len(self.program.windows()), 1)

    def test_address_check_texts(self):
        cases = [
            ("https://www.tilvo.example/app/x", "foreign host refused"),
            ("http://app.tilvo.example/app/x", "foreign host refused"),
            ("https://sub.app.tilvo.example/", "foreign host refused"),
            ("nope", "bad address"),
            ("/app/x", "bad address"),
        ]
        for url, error in cases:
            with self.subTest(url=url):
                self.assertEqual(self.driver.call("main", "tilvo_open_app_window", {"url": url}),
                                 {"ok": False, "error": error})
        self.assertEqual([pid for pid, _ in self.instances()], [self.program.pid])


if __name__ == "__main__":
    unittest.main()
