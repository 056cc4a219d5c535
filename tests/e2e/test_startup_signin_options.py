"""The two sign-in options end the process before any window exists (what they print belongs
to the sign-in tests)."""

import unittest

from harness import wait_until
from startup_common import PANEL_ADDRESS, StartupTestCase


class SigninOptions(StartupTestCase):
    """Both sign-in options answer and end the process before any window exists."""

    def test_options_end_the_process_without_a_window(self):
        cases = [
            ["--tilvo-signin-state"],
            ["--tilvo-signout"],
            ["--tilvo-signout", "--tilvo-signin-state"],
            [PANEL_ADDRESS, "--tilvo-signin-state"],  # an option after an address still runs
            [PANEL_ADDRESS, "--tilvo-signout"],
        ]
        for args in cases:
            with self.subTest(args=args):
                program = self.start(args)
                seen = []

                def ended():
                    seen.extend(w.id for w in program.windows())
                    return not program.running()

                wait_until(ended, timeout=30, what="the process to end by itself", interval=0.05)
                status = program.wait(1)
                self.assertIn(status, (0, 2) if "--tilvo-signin-state" not in args else (0,), program.describe())
                self.assertEqual(seen, [], "no window appeared")
                self.assertEqual(self.service.requests("/app/yq-korvane"), [])


if __name__ == "__main__":
    unittest.main()
