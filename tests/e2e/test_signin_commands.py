"""The five sign-in page commands, called by pages in the real program's main window."""

import unittest

from harness import json_reply
from signin_common import (ACCESS, PANEL_ADDRESS, PANEL_PATH, ROTATED, RUN_ADDRESS, TICKET, SigninTestCase,
                           command_page, record_json, store_record, stored_record)


def session(user):
    return {"user": {"id": user}, "token": "t", "refreshToken": ROTATED}


class SigninCommands(SigninTestCase):
    def setUp(self):
        super().setUp()
        self.serve()

    def run_calls(self, calls, start=RUN_ADDRESS, answered=None, **env):
        """Runs the calls in the main window's page; the answers of the first `answered` (all
        by default) are awaited and returned."""
        self.service.page(PANEL_PATH, command_page(calls))
        program = self.start([start], **env)
        count = len(calls) if answered is None else answered
        if count:
            self.service.wait_for_report("call", timeout=60, count=count, program=program)
        return program, [(ok, value) for ok, value in self.service.reports("call")]

    def test_mint_share_and_state_from_the_own_page(self):
        self.service.api("POST", "/api/sso/ticket", [
            {"ticket": TICKET},                      # mint ok
            json_reply({}, status=500),              # unavailable
            {"ticket": "123456789012345"},           # 15 bytes: bad reply
            {"ticket": TICKET},                      # then the exchange is refused
        ])
        self.service.api("POST", "/api/sso/client-session", [
            session("u-mint"), session("u-share"), json_reply({}, status=403)])
        program, results = self.run_calls([
            ["tilvo_signin_state", {}],
            ["tilvo_signin_mint", {"access": "   "}],
            ["tilvo_signin_mint", {"access": ACCESS}],
            ["tilvo_signin_state", {}],
            ["tilvo_signin_share", {"ticket": TICKET}],
            ["tilvo_signin_mint", {"access": "a-2"}],
            ["tilvo_signin_mint", {"access": "a-3"}],
            ["tilvo_signin_mint", {"access": "a-4"}],
            ["tilvo_signin_share", {"ticket": " \t "}],
            ["tilvo_signin_mint", {}],
        ])
        self.assertEqual(results[:9], [
            (True, {"signed_in": False}),
            (False, "bad-token"),
            (True, True),
            (True, {"signed_in": True}),
            (True, True),
            (False, "unavailable"),
            (False, "bad-reply"),
            (False, "refused"),
            (False, "bad-ticket"),
        ], program.describe())
        ok, text = results[9]
        self.assertFalse(ok)
        self.assertIn("access", text)
        self.assertIn("tilvo_signin_mint", text)

        record = stored_record()
        self.assertEqual((record["user_id"], record["refresh_token"]), ("u-share", ROTATED))
        tickets = self.service.requests("/api/sso/ticket")
        self.assertEqual([t.headers["authorization"] for t in tickets],
                         ["Bearer " + ACCESS, "Bearer a-2", "Bearer a-3", "Bearer a-4"])
        self.assertEqual(self.service.requests("/api/sso/client-session")[1].json(), {"ticket": TICKET})
        self.assertEqual(self.signin_lines(program)[1:], [
            "mint: bad-token", "mint: shared record written", "adopt: shared record written",
            "mint: unavailable", "mint: bad-reply", "mint: refused", "adopt: bad-ticket"])
        self.assert_no_secrets(program.stdout(), program.stderr())

    def test_forget_here_signs_out_clears_cookies_and_goes_to_the_panel(self):
        store_record(record_json())
        self.service.api("POST", "/api/auth/logout", [{}])
        program, _ = self.run_calls([["tilvo_signin_forget_here", {}]], answered=0)
        # The panel address loads afresh, without the cookie the page had set.
        load = self.service.wait_for_report("load", timeout=30, count=2)
        self.assertEqual(load["href"], PANEL_ADDRESS)
        self.assertEqual(load["cookie"], "")
        panel_request = [r for r in self.service.requests(PANEL_PATH) if r.target.endswith("sv=1.0.0.14")][-1]
        self.assertNotIn("cookie", panel_request.headers)
        self.assertIsNone(stored_record())
        self.assertIsNotNone(self.marker())
        self.assertIn("forget: record removed", self.signin_lines(program))
        self.assertIn("forget: this app clears its cookies now", self.signin_lines(program))
        # Its own sign-out is not taken for one made elsewhere.
        with self.assertRaises(TimeoutError):
            program.wait_for_output("signed out elsewhere", timeout=4)

    def test_a_page_on_another_host_is_not_the_own_page_but_may_forget(self):
        store_record(record_json())
        self.service.api("POST", "/api/auth/logout", [{}])
        other = "https://www.tilvo.example" + PANEL_PATH + "?run=1"
        self.service.page("/app/hop", f"<script>location.replace({other!r});</script>")
        program, results = self.run_calls([
            ["tilvo_signin_state", {}],
            ["tilvo_signin_mint", {"access": ACCESS}],
            ["tilvo_signin_share", {"ticket": TICKET}],
            ["tilvo_signin_forget_here", {}],
            ["tilvo_signin_forget", {}],
        ], start="https://app.tilvo.example/app/hop")
        self.assertEqual(results, [(False, "no")] * 4 + [(True, True)], program.describe())
        self.assertIsNone(stored_record())
        # The start-up resume tried its refresh; the commands sent only the logout.
        self.assertEqual(self.api_calls(), ["/api/auth/refresh", "/api/auth/logout"])

    def test_switched_off_the_commands_do_nothing_but_forget_here_still_clears(self):
        store_record(record_json())
        program, results = self.run_calls([
            ["tilvo_signin_state", {}],
            ["tilvo_signin_mint", {"access": ACCESS}],
            ["tilvo_signin_share", {"ticket": TICKET}],
            ["tilvo_signin_forget", {}],
            ["tilvo_signin_forget_here", {}],
        ], answered=4, TILVO_SHARED_SIGNIN="0")
        self.assertEqual(results[:4], [(True, {"signed_in": False}), (True, False), (True, False),
                                       (True, False)], program.describe())
        load = self.service.wait_for_report("load", timeout=30, count=2)
        self.assertEqual((load["href"], load["cookie"]), (PANEL_ADDRESS, ""))
        self.assertIsNotNone(stored_record())
        self.assertEqual(self.api_calls(), [])


if __name__ == "__main__":
    unittest.main()
