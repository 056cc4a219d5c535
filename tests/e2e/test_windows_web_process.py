"""A window whose web process is killed from outside, as the system's out-of-memory killer
would: it loads its page again and says so on standard error, after a pause that grows when the
process keeps ending; the new page is answered as usual. Every window, not only the main one."""

import os
import re
import signal
import threading
import time
import unittest

from commands_common import CommandsTestCase, scenario_page
from harness import APP_HOST, Program, html_reply, locale_env, wait_until

# Each load of a page reports its channel's name with the answer to a call.
PAGE = r"""
var ch = new URLSearchParams(location.search).get('ch') || 'main';
await tilvoReport('loaded-' + ch, await inv('plugin:app|version', {}));
if (ch === 'main' && OPEN) {
  await sleep(1500);  // the test notes the main window's web process first
  await tilvoReport('opened', await inv('tilvo_open_window', {url: 'https://APP_HOST/w/other?ch=other', label: 'tilvo-battle-1'}));
}
""".replace("APP_HOST", APP_HOST)

VERSION = {"ok": True, "value": "1.0.0"}
LINE = re.compile(r'^window "([^"]+)": its web process crashed; loading its page again in (\d+) s$', re.M)


class WebProcessEnds(CommandsTestCase):
    def start(self, open_other: bool) -> Program:
        page = PAGE.replace("OPEN", "true" if open_other else "false")
        self.service.page("/app/yq-korvane", scenario_page(page))
        self.service.page("/w/other", scenario_page(page))
        program = Program(env={**locale_env("en_US.UTF-8"), "TILVO_SHARED_SIGNIN": "0"}).start()
        self.addCleanup(program.stop)
        return program

    def kill(self, pids: set[int]):
        self.assertTrue(pids, "no web process to end")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)

    def restarts(self, program: Program) -> list[tuple[str, int]]:
        return [(label, int(s)) for label, s in LINE.findall(program.stderr())]

    def test_the_main_window_comes_back_after_its_web_process_is_killed_twice(self):
        program = self.start(open_other=False)
        self.assertEqual(self.report(program, "loaded-main"), VERSION)
        self.kill(program.web_process_pids())
        self.assertEqual(self.report(program, "loaded-main", count=2), VERSION, program.describe())
        # Killed again at once: it comes back after a longer pause.
        self.kill(program.web_process_pids())
        self.assertEqual(self.report(program, "loaded-main", count=3), VERSION, program.describe())
        self.assertEqual(self.restarts(program), [("main", 1), ("main", 2)], program.describe())
        self.assertTrue(program.running())

    def test_a_load_under_way_when_the_process_ends_loads_the_page_it_left_again(self):
        # The panel, the first time only, goes on to a page that is slow to come the first time;
        # the web process is killed while that load is under way. The page the window was on is
        # loaded again, as a reload would, and works.
        panels = []

        def panel(_request):
            panels.append(1)
            if len(panels) == 1:
                return html_reply(scenario_page("location.href = '/slow';"))
            return html_reply(scenario_page("await tilvoReport('panel', await inv('plugin:app|version', {}));"))

        slow_asked = threading.Event()

        def slow(_request):
            slow_asked.set()
            time.sleep(4)
            return html_reply(scenario_page("await tilvoReport('slow', location.pathname);"))

        self.service.route("GET", "/app/yq-korvane", panel)
        self.service.route("GET", "/slow", slow)
        program = Program(env={**locale_env("en_US.UTF-8"), "TILVO_SHARED_SIGNIN": "0"}).start()
        self.addCleanup(program.stop)
        self.assertTrue(slow_asked.wait(30), program.describe())
        self.kill(program.web_process_pids())
        self.assertEqual(self.report(program, "panel"), VERSION, program.describe())
        self.assertEqual(len(panels), 2)
        self.assertEqual(self.restarts(program), [("main", 1)])

    def test_a_further_window_comes_back_and_the_main_one_is_left_alone(self):
        program = self.start(open_other=True)
        self.assertEqual(self.report(program, "loaded-main"), VERSION)
        main_processes = program.web_process_pids()
        self.assertEqual(self.report(program, "opened"), {"ok": True, "value": None})
        self.assertEqual(self.report(program, "loaded-other"), VERSION)
        others = wait_until(lambda: program.web_process_pids() - main_processes, 10, "the further window's web process")
        self.kill(others)
        self.assertEqual(self.report(program, "loaded-other", count=2), VERSION, program.describe())
        self.assertEqual(self.restarts(program), [("tilvo-battle-1", 1)], program.describe())
        self.assertEqual(len(self.service.reports("loaded-main")), 1)


if __name__ == "__main__":
    unittest.main()
