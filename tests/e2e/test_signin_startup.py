"""Start-up sign-in against the real program: every outcome of resuming the shared session."""

import json
import os
import unittest

from harness import json_reply, redirect_reply, wait_until
from signin_common import (ACCESS, PANEL_ADDRESS, PANEL_PATH, ROTATED, TICKET, TOKEN, USER, SigninTestCase,
                           command_page, record_json, store_record, stored_record)


class StartupSignin(SigninTestCase):
    def setUp(self):
        super().setUp()
        service = self.serve()
        service.page(PANEL_PATH, command_page())
        service.route("GET", "/api/sso/session", lambda r: redirect_reply(r.query["next"][0]))

    def start(self, args=(), **extra):
        self.loads_before = len(self.service.reports("load"))
        return super().start(args, **extra)

    def first_load(self, program):
        return self.service.wait_for_report("load", timeout=30, count=self.loads_before + 1, program=program)

    def test_switch_off_opens_the_start_address_without_any_call(self):
        store_record(record_json())
        program = self.start(TILVO_SHARED_SIGNIN=" 0 ")
        load = self.first_load(program)
        self.assertEqual(load["href"], PANEL_ADDRESS)
        self.assertEqual(self.signin_lines(program), ["start: off"])
        self.assertEqual(self.api_calls(), [])
        self.assertFalse(os.path.exists(self.dir), "no lock and no marker were touched")

    def test_no_record_falls_back_to_the_own_sign_in(self):
        program = self.start()
        self.assertEqual(self.first_load(program)["href"], PANEL_ADDRESS)
        self.assertEqual(self.signin_lines(program), ["start: own sign-in (no-record)"])
        self.assertEqual(self.api_calls(), [])

    def test_a_stored_session_is_resumed_through_the_hand_off_address(self):
        store_record(record_json())
        self.service.api("POST", "/api/auth/refresh", {"token": ACCESS, "refreshToken": ROTATED})
        self.service.api("POST", "/api/sso/ticket", {"ticket": TICKET})
        program = self.start()
        load = self.first_load(program)
        self.assertEqual(self.signin_lines(program), ["start: shared session \u2192 ticket hand-off"])

        refresh, = self.service.requests("/api/auth/refresh")
        self.assertEqual(refresh.body, json.dumps({"refreshToken": TOKEN}, separators=(",", ":")).encode())
        self.assertEqual(refresh.headers["user-agent"], "TilvoDesktop-Signin/0.1.0")
        self.assertEqual(refresh.headers["content-type"], "application/json")
        ticket, = self.service.requests("/api/sso/ticket")
        self.assertEqual(ticket.body, b'{"panel":"zuvo-desktop"}')
        self.assertEqual(ticket.headers["authorization"], "Bearer " + ACCESS)

        hand_off, = self.service.requests("/api/sso/session")
        self.assertEqual(hand_off.query, {"ticket": [TICKET], "next": [PANEL_PATH + "?standalone=1&sv=1.0.0.14"]})
        self.assertIn("next=%2Fapp%2Fyq-korvane%3Fstandalone%3D1%26sv%3D1.0.0.14", hand_off.target)
        # The page the hand-off led to still knows the start address as its panel address.
        self.assertEqual(load["panel"], PANEL_ADDRESS)

        rotated = stored_record()
        self.assertEqual((rotated["user_id"], rotated["refresh_token"]), (USER, ROTATED))
        self.assertGreater(rotated["updated_at"], 1700000000000)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "device.lock")))
        self.assert_no_secrets(program.stdout(), program.stderr())

    def test_failures_fall_back_with_their_reason(self):
        cases = [
            # name, refresh replies, ticket replies, reason, record afterwards, ticket asked
            ("refresh 401", [json_reply({"error": "gone"}, status=401)], None, "refused", None, False),
            ("refresh 500", [json_reply({}, status=500)], None, "offline", TOKEN, False),
            ("no rotated token", [{"token": ACCESS}], None, "offline", TOKEN, False),
            ("rotated token breaks the rules", [{"token": ACCESS, "refreshToken": "short"}], None,
             "no-vault", TOKEN, False),
            ("ticket 403", [{"token": ACCESS, "refreshToken": ROTATED}], [json_reply({}, status=403)],
             "refused", None, True),
        ]
        for name, refresh, ticket, reason, after, ticket_asked in cases:
            with self.subTest(name):
                store_record(record_json())
                self.service.api("POST", "/api/auth/refresh", refresh)
                self.service.api("POST", "/api/sso/ticket", ticket or [json_reply({}, status=500)])
                before = len(self.service.requests("/api/sso/ticket"))
                program = self.start()
                self.assertEqual(self.first_load(program)["href"], PANEL_ADDRESS)
                self.assertEqual(self.signin_lines(program), [f"start: own sign-in ({reason})"])
                program.stop()
                record = stored_record()
                self.assertEqual(record and record["refresh_token"], after)
                self.assertEqual(len(self.service.requests("/api/sso/ticket")) > before, ticket_asked)

    def test_a_refused_record_is_gone_at_the_next_start(self):
        store_record(record_json())
        self.service.api("POST", "/api/auth/refresh", [json_reply({}, status=401)])
        first = self.start()
        self.first_load(first)
        first.stop()
        self.assertEqual(self.signin_lines(first), ["start: own sign-in (refused)"])
        second = self.start()
        wait_until(lambda: self.signin_lines(second), 30, "the second start's line")
        self.assertEqual(self.signin_lines(second), ["start: own sign-in (no-record)"])

    def test_a_lock_held_elsewhere_gives_busy_and_the_marker_is_still_taken(self):
        store_record(record_json())
        self.hold_lock()
        self.write_marker(4_000_000_000_000)  # newer than any clock: the watch must leave it alone
        program = self.start()
        self.first_load(program)
        self.assertEqual(self.signin_lines(program), ["start: own sign-in (busy)"])
        self.assertEqual(stored_record()["refresh_token"], TOKEN)
        self.assertEqual(self.api_calls(), [])
        # Two watch intervals later the marker read at start has still not been acted on.
        with self.assertRaises(TimeoutError):
            program.wait_for_output("signed out elsewhere", timeout=4)


if __name__ == "__main__":
    unittest.main()
