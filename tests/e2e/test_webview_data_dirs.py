"""The webview's data folder ($XDG_DATA_HOME/IDENTIFIER: cookies.sqlite, local storage) and its
cache folder ($XDG_CACHE_HOME/IDENTIFIER) are the user's alone. The real program makes them 0700
before the webview first uses them (their parents as the umask says) and closes a pre-made one
that is open to group or others. A link or another user's folder in their place is refused with
one line on standard error; the run then keeps its web data in memory and writes nothing there,
and the page still opens."""

import os
import subprocess
import time
import unittest

from harness import (IDENTIFIER, NOBODY, REPORT_SCRIPT, FakeService, Program, give_to_another_user, locale_env,
                     missing, require_env, scratch_dir, wait_until)

PANEL_PATH = "/app/yq-korvane"
# Reports the cookie it finds, then keeps one for an hour and writes local storage.
PAGE = "<!doctype html><html><head><script>" + REPORT_SCRIPT + """
const before = document.cookie;
document.cookie = 'kept=1; path=/; Secure; max-age=3600';
localStorage.setItem('kept', '1');
tilvoReport('stored', {before: before});
</script></head><body>panel</body></html>"""
SUFFIX = "; this run keeps the webview's data in memory only"


def mode_of(path: str) -> int:
    return os.lstat(path).st_mode & 0o7777


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def refusal_line(what: str, path: str, reason: str) -> str:
    return f"[webview] the webview's {what} folder {reason}; refusing to use it ({path}){SUFFIX}"


class WebviewDataDirs(unittest.TestCase):
    def setUp(self):
        require_env("TILVO_EXE")
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.service.page(PANEL_PATH, PAGE)
        self.new_homes()

    def new_homes(self):
        """Data and cache homes of their own, not yet made."""
        root = os.path.join(scratch_dir(), f"webview-{time.monotonic_ns()}")
        self.data_home = os.path.join(root, "share")
        self.cache_home = os.path.join(root, "cache")
        self.data = os.path.join(self.data_home, IDENTIFIER)
        self.cache = os.path.join(self.cache_home, IDENTIFIER)
        self.cookies = os.path.join(self.data, "cookies.sqlite")

    def run_program(self, until=None):
        """One run up to its page's report (and `until`, when given); answers the report and
        the program's standard error."""
        env = {**locale_env("en_US.UTF-8"), "XDG_DATA_HOME": self.data_home, "XDG_CACHE_HOME": self.cache_home}
        program = Program(env=env).start()
        self.addCleanup(program.stop)
        count = len(self.service.reports("stored")) + 1
        seen = self.service.wait_for_report("stored", timeout=30, count=count, program=program)
        if until:
            wait_until(until, 20, program.describe())
        program.stop()
        return seen, program.stderr()

    def webview_lines(self, stderr: str) -> list[str]:
        return [line for line in stderr.splitlines() if line.startswith("[webview] ")]

    def assert_unreadable_by_another_user(self, path: str):
        try:
            read = subprocess.run(["cat", path], user=NOBODY, group=NOBODY, capture_output=True, timeout=20)
        except PermissionError as error:
            missing(f"a user to read {path} as ({error})")
        self.assertNotEqual(read.returncode, 0, f"{path} is readable by another user")
        self.assertIn(b"Permission denied", read.stderr)

    def test_a_first_run_makes_both_folders_the_users_alone(self):
        seen, err = self.run_program(until=lambda: os.path.exists(self.cookies))
        self.assertEqual(seen, {"before": ""})
        self.assertEqual(self.webview_lines(err), [])
        self.assertEqual((mode_of(self.data), mode_of(self.cache)), (0o700, 0o700))
        parents = 0o777 & ~current_umask()
        self.assertEqual((mode_of(self.data_home), mode_of(self.cache_home)), (parents, parents))
        self.assert_unreadable_by_another_user(self.cookies)

        # The stores are in use: the next run finds the cookie.
        seen, _ = self.run_program()
        self.assertEqual(seen, {"before": "kept=1"})

    def test_a_folder_made_open_to_others_is_tightened_and_used(self):
        for mode in (0o755, 0o777):
            with self.subTest(mode=oct(mode)):
                self.new_homes()
                for folder in (self.data, self.cache):
                    os.makedirs(folder)
                    os.chmod(folder, mode)
                    with open(os.path.join(folder, "earlier"), "w") as f:
                        f.write("kept")
                _, err = self.run_program(until=lambda: os.path.exists(self.cookies))
                self.assertEqual(self.webview_lines(err), [])
                for folder in (self.data, self.cache):
                    self.assertEqual(mode_of(folder), 0o700, folder)
                    with open(os.path.join(folder, "earlier")) as f:
                        self.assertEqual(f.read(), "kept")

    def test_a_link_or_another_users_folder_is_refused_and_nothing_is_written_there(self):
        def link(path):
            target = path + "-elsewhere"
            os.makedirs(target, 0o700)
            os.symlink(target, path)
            return target, "is a symbolic link"

        def another_users(path):
            os.makedirs(path)
            os.chmod(path, 0o777)
            give_to_another_user(path)
            return path, "belongs to another user"

        cases = [("data", link), ("cache", link), ("data", another_users), ("cache", another_users)]
        for what, plant in cases:
            with self.subTest(f"{what} folder: {plant.__name__}"):
                self.new_homes()
                refused = self.data if what == "data" else self.cache
                os.makedirs(os.path.dirname(refused))
                target, reason = plant(refused)
                before = mode_of(target)

                seen, err = self.run_program()
                self.assertEqual(seen, {"before": ""}, "the page still opens")
                self.assertEqual(self.webview_lines(err), [refusal_line(what, refused, reason)])
                self.assertEqual(os.listdir(target), [], "nothing is written there")
                self.assertEqual(mode_of(target), before)
                self.assertEqual(os.path.islink(refused), plant is link)
                # The other folder is made the user's alone, and the webview keeps nothing in it.
                other = self.cache if what == "data" else self.data
                self.assertEqual(mode_of(other), 0o700)
                self.assertEqual(os.listdir(other), [])

                # Nothing was kept: the next run finds no cookie.
                seen, _ = self.run_program()
                self.assertEqual(seen, {"before": ""})


if __name__ == "__main__":
    unittest.main()
