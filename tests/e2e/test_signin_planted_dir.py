"""A sign-in directory planted by another user of the machine, where the real program looks for
it: in the temporary folder (no runtime folder), under the name that HOME's hash gives in advance,
open to everyone, its marker a link to a file of the user's. The program never uses it: sign-out
fails busy and the start-up sign-in falls back to the own sign-in, and the user's file stays as
it was."""

import os
import shutil
import unittest

from harness import NOBODY, PANEL_ADDRESS, give_to_another_user
from signin_common import PANEL_PATH, TOKEN, SigninTestCase, command_page, record_json, store_record, stored_record

VICTIM_TEXT = "12345"  # would read as a marker, were the link followed


def home_hash(home: str) -> int:
    """The low 32 bits of the 64-bit FNV-1a hash of HOME's bytes."""
    h = 0xCBF29CE484222325
    for b in home.encode():
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h & 0xFFFFFFFF


class PlantedSigninDir(SigninTestCase):
    def setUp(self):
        super().setUp()
        tmp = os.environ.get("TMPDIR") or "/tmp"
        self.dir = os.path.join(tmp, f"tilvo-signin-{home_hash(os.environ['HOME']):08x}")
        self.victim = os.path.join(os.environ["HOME"], "victim")
        with open(self.victim, "w") as f:
            f.write(VICTIM_TEXT)
        self.addCleanup(os.remove, self.victim)
        os.mkdir(self.dir)
        self.addCleanup(shutil.rmtree, self.dir)
        os.chmod(self.dir, 0o777)
        os.symlink(self.victim, os.path.join(self.dir, "signed-out-at"))
        give_to_another_user(self.dir)
        store_record(record_json())

    def env(self, **extra):
        # Where the program looks by itself: no runtime folder, no directory of its own given.
        return super().env(TILVO_SIGNIN_DIR=None, XDG_RUNTIME_DIR="", **extra)

    def assert_left_alone(self):
        with open(self.victim) as f:
            self.assertEqual(f.read(), VICTIM_TEXT)
        self.assertEqual(sorted(os.listdir(self.dir)), ["signed-out-at"])
        st = os.lstat(self.dir)
        self.assertEqual((st.st_uid, st.st_mode & 0o7777), (NOBODY, 0o777))
        self.assertEqual(stored_record()["refresh_token"], TOKEN)

    def test_sign_out_fails_busy_and_leaves_the_users_file_alone(self):
        self.serve()
        status, out, err = self.run_option("--tilvo-signout")
        self.assertEqual((status, out, err), (2, "", "shared sign-in: sign-out failed (busy)\n"))
        self.assert_left_alone()
        self.assertEqual(self.api_calls(), [])

    def test_start_up_falls_back_to_the_own_sign_in_and_shows_the_panel(self):
        service = self.serve()
        service.page(PANEL_PATH, command_page())
        program = self.start()
        load = service.wait_for_report("load", timeout=30, program=program)
        self.assertEqual(load["href"], PANEL_ADDRESS)
        self.assertEqual(self.signin_lines(program), ["start: own sign-in (busy)"])
        self.assertEqual(self.api_calls(), [])
        self.assert_left_alone()


if __name__ == "__main__":
    unittest.main()
