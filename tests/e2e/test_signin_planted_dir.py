"""Where the real program keeps its sign-in directory, and what it does to one it finds there.

A directory planted by another user of the machine, where the program looks for it: in the
temporary folder (no runtime folder), under the name that HOME's hash gives in advance, open to
everyone, its marker a link to a file of the user's. The program never uses it: sign-out fails
busy and the start-up sign-in falls back to the own sign-in, both saying why, and the user's file
stays as it was.

A directory the user names (TILVO_SIGNIN_DIR) is the user's: the program uses it as it is while
only its owner may write in it, and never changes its mode; one that group or others may write in
is refused like a planted one and left as it was. Only the program's own place is closed to
group and others."""

import os
import shutil
import time
import unittest

from harness import NOBODY, PANEL_ADDRESS, give_to_another_user, scratch_dir, wait_until
from signin_common import PANEL_PATH, TOKEN, SigninTestCase, command_page, record_json, store_record, stored_record

VICTIM_TEXT = "12345"  # would read as a marker, were the link followed
WATCH_LINE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall"


def home_hash(home: str) -> int:
    """The low 32 bits of the 64-bit FNV-1a hash of HOME's bytes."""
    h = 0xCBF29CE484222325
    for b in home.encode():
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h & 0xFFFFFFFF


def own_place() -> str:
    """The program's own sign-in directory when there is no runtime folder."""
    tmp = os.environ.get("TMPDIR") or "/tmp"
    return os.path.join(tmp, f"tilvo-signin-{home_hash(os.environ['HOME']):08x}")


def mode_of(path: str) -> int:
    return os.lstat(path).st_mode & 0o7777


def refusal_line(path: str, reason: str) -> str:
    return f"busy: the sign-in directory {reason}; refusing to use it ({path})"


class OwnPlaceTestCase(SigninTestCase):
    def env(self, **extra):
        # Where the program looks by itself: no runtime folder, no directory of its own given.
        return super().env(TILVO_SIGNIN_DIR=None, XDG_RUNTIME_DIR="", **extra)


class PlantedSigninDir(OwnPlaceTestCase):
    def setUp(self):
        super().setUp()
        self.dir = own_place()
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
        line = refusal_line(self.dir, "belongs to another user")
        self.assertEqual((status, out, err),
                         (2, "", f"[tilvo-signin] {line}\nshared sign-in: sign-out failed (busy)\n"))
        self.assert_left_alone()
        self.assertEqual(self.api_calls(), [])

    def test_start_up_falls_back_to_the_own_sign_in_and_shows_the_panel(self):
        service = self.serve()
        service.page(PANEL_PATH, command_page())
        program = self.start()
        load = service.wait_for_report("load", timeout=30, program=program)
        self.assertEqual(load["href"], PANEL_ADDRESS)
        self.assertEqual(self.signin_lines(program),
                         [refusal_line(self.dir, "belongs to another user"), "start: own sign-in (busy)"])
        self.assertEqual(self.api_calls(), [])
        self.assert_left_alone()


class OwnPlaceOfTheUser(OwnPlaceTestCase):
    def test_sign_out_closes_it_to_group_and_others(self):
        for mode in (0o755, 0o777):
            with self.subTest(mode=oct(mode)):
                self.dir = own_place()
                os.mkdir(self.dir, 0o700)
                self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
                os.chmod(self.dir, mode)
                status, out, err = self.run_option("--tilvo-signout")
                self.assertEqual((status, out, err), (0, "shared sign-in: signed out (no record)\n", ""))
                self.assertEqual(mode_of(self.dir), 0o700)
                self.assertIsNotNone(self.marker())
                shutil.rmtree(self.dir)


class UserNamedSigninDir(SigninTestCase):
    def make_dir(self, name: str, mode: int) -> None:
        self.dir = os.path.join(scratch_dir(), f"named-{name}-{time.monotonic_ns()}")
        os.mkdir(self.dir, 0o700)
        os.chmod(self.dir, mode)

    def test_sign_out_leaves_the_mode_of_a_folder_only_its_owner_may_write_in(self):
        home = os.environ["HOME"]
        cases = [("open to read", 0o755), ("group may read", 0o750), ("the home folder", None)]
        for name, mode in cases:
            with self.subTest(name):
                if mode is None:
                    self.dir = home
                else:
                    self.make_dir(name.replace(" ", "-"), mode)
                before = mode_of(self.dir)
                store_record(record_json())
                status, out, err = self.run_option("--tilvo-signout")
                self.assertEqual((status, out, err), (0, "shared sign-in: signed out (record removed)\n", ""))
                self.assertIsNone(stored_record())
                self.assertIsNotNone(self.marker())
                self.assertEqual(mode_of(self.dir), before)

    def test_the_watch_reads_the_marker_and_changes_nothing(self):
        self.make_dir("watched", 0o755)
        service = self.serve()
        service.page(PANEL_PATH, command_page())
        program = self.start()
        service.wait_for_report("load", timeout=30, program=program)
        wait_until(lambda: "start: own sign-in (no-record)" in self.signin_lines(program), 30, "start line")
        self.assertEqual(mode_of(self.dir), 0o755)

        self.write_marker(int(time.time() * 1000) + 60_000)  # another program signed out
        self.wait_for_line(program, WATCH_LINE, timeout=15)
        time.sleep(3.5)  # two more polls of the same marker
        self.assertEqual(mode_of(self.dir), 0o755)
        self.assertEqual(self.signin_lines(program).count(WATCH_LINE), 1)

    def test_a_folder_group_or_others_may_write_in_is_refused_busy_and_left_as_it_was(self):
        service = self.serve()
        service.page(PANEL_PATH, command_page())
        cases = [("group may write", 0o775, "is writable by group or others"),
                 ("others may write", 0o757, "is writable by group or others"),
                 ("like the temporary folder", 0o1777, "is writable by group or others")]
        for name, mode, reason in cases:
            with self.subTest(name):
                self.make_dir(name.replace(" ", "-"), mode)
                with open(os.path.join(self.dir, "signed-out-at"), "w") as f:
                    f.write("42")
                store_record(record_json())
                line = refusal_line(self.dir, reason)

                status, out, err = self.run_option("--tilvo-signout")
                self.assertEqual((status, out, err),
                                 (2, "", f"[tilvo-signin] {line}\nshared sign-in: sign-out failed (busy)\n"))

                loads_before = len(service.reports("load"))
                program = self.start()
                load = service.wait_for_report("load", timeout=30, count=loads_before + 1, program=program)
                self.assertEqual(load["href"], PANEL_ADDRESS)
                self.assertEqual(self.signin_lines(program), [line, "start: own sign-in (busy)"])
                program.stop()

                self.assertEqual(self.api_calls(), [])
                self.assertEqual(mode_of(self.dir), mode)
                self.assertEqual(os.listdir(self.dir), ["signed-out-at"])
                self.assertEqual(self.marker(), 42)
                self.assertEqual(stored_record()["refresh_token"], TOKEN)


if __name__ == "__main__":
    unittest.main()
