"""The two sign-in options of the real program: their lines, streams, exit codes and effects."""

import json
import os
import time
import unittest

from harness import json_reply, scratch_dir
from signin_common import TOKEN, SigninTestCase, clear_record, record_json, store_record, stored_record


class SigninOptions(SigninTestCase):
    def test_state_line_follows_the_record(self):
        cases = [
            ("a record", record_json(), "signed in"),
            ("no record", None, "signed out"),
            ("a record that does not load", "{not json", "signed out"),
        ]
        for name, stored, state in cases:
            with self.subTest(name):
                clear_record()
                if stored:
                    store_record(stored)
                status, out, err = self.run_option("--tilvo-signin-state", TILVO_SHARED_SIGNIN="0")
                self.assertEqual((status, out, err), (0, f"shared sign-in: {state}\n", ""))
                self.assertFalse(os.path.exists(self.dir), "the state option takes no lock")

    def test_both_options_run_only_the_state_option(self):
        store_record(record_json())
        status, out, err = self.run_option("--tilvo-signout", "--tilvo-signin-state")
        self.assertEqual((status, out, err), (0, "shared sign-in: signed in\n", ""))
        self.assertIsNotNone(stored_record())
        self.assertIsNone(self.marker())

    def test_options_load_nothing_from_the_working_directory(self):
        # Anyone may own the folder the program is started from: files there named after the
        # libraries and modules the program loads are never loaded in their place.
        planted = os.path.join(scratch_dir(), f"planted-{time.monotonic_ns()}")
        os.makedirs(planted)
        for name in ("libc.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libglib-2.0.so.0",
                     "libgobject-2.0.so.0", "libsecret-1.so.0", "libcurl.so.4",
                     "libtilvo-yq-korvane-signout.so", "libtilvo-yq-korvane-window.so"):
            with open(os.path.join(planted, name), "wb") as f:
                f.write(b"not a library")
        cases = [
            ("--tilvo-signin-state", "shared sign-in: signed out\n"),
            ("--tilvo-signout", "shared sign-in: signed out (no record)\n"),
        ]
        for option, line in cases:
            with self.subTest(option):
                self.assertEqual(self.run_option(option, cwd=planted), (0, line, ""))

    def test_sign_out_with_a_record_logs_out_everywhere(self):
        service = self.serve()
        service.api("POST", "/api/auth/logout", [json_reply({}, status=500)])  # ignored
        store_record(record_json())
        before = int(time.time() * 1000)
        status, out, err = self.run_option("--tilvo-signout", TILVO_SHARED_SIGNIN="0")
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out (record removed)\n", ""))
        self.assertIsNone(stored_record())
        self.assertGreaterEqual(self.marker(), before)
        logout, = service.requests("/api/auth/logout")
        self.assertEqual(logout.body, json.dumps({"everywhere": True, "refreshToken": TOKEN},
                                                 separators=(",", ":")).encode())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))
        self.assert_no_secrets(out, err)

    def test_sign_out_without_a_record_sends_nothing_and_raises_the_marker(self):
        service = self.serve()
        self.write_marker(9_000_000_000_000)  # ahead of the clock: raised by one
        status, out, err = self.run_option("--tilvo-signout")
        self.assertEqual((status, out, err), (0, "shared sign-in: signed out (no record)\n", ""))
        self.assertEqual(self.marker(), 9_000_000_000_001)
        self.assertEqual(self.api_calls(), [])

    def test_sign_out_with_the_service_down_still_removes_the_record(self):
        store_record(record_json())  # nothing listens on the service's port
        status, out, _ = self.run_option("--tilvo-signout")
        self.assertEqual((status, out), (0, "shared sign-in: signed out (record removed)\n"))
        self.assertIsNone(stored_record())
        self.assertIsNotNone(self.marker())

    def test_sign_out_while_another_program_holds_the_lock_fails_busy(self):
        store_record(record_json())
        self.hold_lock()
        status, out, err = self.run_option("--tilvo-signout")
        self.assertEqual((status, out, err), (2, "", "shared sign-in: sign-out failed (busy)\n"))
        self.assertIsNone(self.marker())
        self.assertIsNotNone(stored_record())


if __name__ == "__main__":
    unittest.main()
