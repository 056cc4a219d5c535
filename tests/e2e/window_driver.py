"""Drives the program's pages from a test: a driven page asks the fake service for its next
page command, makes the call through the framework's page API and posts the answer back.

Each page names its channel with the query parameter "ch" (the main window's page: "main"),
so one test can drive several windows at once.
"""

from __future__ import annotations

import collections
import itertools
import threading
import time
from typing import Any

import unittest

from harness import REPORT_SCRIPT, FakeService, Program, json_reply

NEXT_PATH = "/__drive/next"
RESULT_PATH = "/__drive/result"

DRIVER_SCRIPT = REPORT_SCRIPT + """
(function () {
  var ch = new URLSearchParams(location.search).get('ch') || 'main';
  function pause(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function text(e) { return typeof e === 'string' ? e : String(e && e.message ? e.message : e); }
  async function loop() {
    tilvoReport('loaded-' + ch, {href: location.href, panel: window.__TL_PANEL_URL,
                                 bootLang: typeof window.__TL_BOOT_LANG});
    for (;;) {
      var step = null;
      try {
        var reply = await fetch('/__drive/next?ch=' + encodeURIComponent(ch), {cache: 'no-store'});
        step = await reply.json();
      } catch (e) {
        await pause(200);
        continue;
      }
      if (!step) continue;
      var result;
      try {
        var value = step.script !== undefined ? await (0, eval)(step.script)
                                              : await window.__SHELL__.core.invoke(step.cmd, step.args);
        result = {id: step.id, ok: true, value: value === undefined ? null : value};
      } catch (e) {
        result = {id: step.id, ok: false, error: text(e)};
      }
      try {
        await fetch('/__drive/result', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                         body: JSON.stringify(result)});
      } catch (e) { /* the window may be closing */ }
    }
  }
  loop();
})();
"""


def driven_page(body: str = "") -> str:
    return "<!doctype html><html><head><meta charset='utf-8'><title>driven</title></head><body>" + body + \
        "<script>" + DRIVER_SCRIPT + "</script></body></html>"


class Driver:
    """Hands page commands to driven pages and collects their answers."""

    def __init__(self, service: FakeService, poll_seconds: float = 5):
        self._cv = threading.Condition()
        self._steps: dict[str, collections.deque] = collections.defaultdict(collections.deque)
        self._results: dict[int, dict[str, Any]] = {}
        self._ids = itertools.count(1)
        self._poll = poll_seconds
        service.route("GET", NEXT_PATH, self._next)
        service.route("POST", RESULT_PATH, self._result)

    def _next(self, request):
        channel = request.query.get("ch", ["main"])[0]
        with self._cv:
            self._cv.wait_for(lambda: self._steps[channel], timeout=self._poll)
            step = self._steps[channel].popleft() if self._steps[channel] else None
        return json_reply(step)

    def _result(self, request):
        result = request.json()
        with self._cv:
            self._results[int(result["id"])] = result
            self._cv.notify_all()
        return json_reply(True)

    def _queue(self, channel: str, step: dict[str, Any]) -> int:
        step_id = next(self._ids)
        with self._cv:
            self._steps[channel].append({"id": step_id, **step})
            self._cv.notify_all()
        return step_id

    def send(self, channel: str, cmd: str, args: dict[str, Any] | None = None) -> int:
        """Queues one call for the page of `channel`; answers its id."""
        return self._queue(channel, {"cmd": cmd, "args": args or {}})

    def result(self, step_id: int, timeout: float = 20) -> dict[str, Any]:
        deadline = time.monotonic() + timeout
        with self._cv:
            while step_id not in self._results:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no answer to call #{step_id} within {timeout} s")
                self._cv.wait(left)
            result = dict(self._results[step_id])
        result.pop("id", None)
        return result

    def run_script(self, channel: str, script: str) -> int:
        """Queues `script` to be evaluated by the page of `channel` (it may navigate away, so
        no answer is awaited); answers the step's id."""
        return self._queue(channel, {"script": script})

    def call(self, channel: str, cmd: str, args: dict[str, Any] | None = None,
             timeout: float = 20) -> dict[str, Any]:
        """Makes one call from the page of `channel`: {"ok": True, "value": ...} or
        {"ok": False, "error": text}."""
        return self.result(self.send(channel, cmd, args), timeout)

    def ok(self, channel: str, cmd: str, args: dict[str, Any] | None = None) -> Any:
        result = self.call(channel, cmd, args)
        if not result["ok"]:
            raise AssertionError(f"{cmd}({args}) from {channel} failed: {result['error']}")
        return result["value"]

    def error(self, channel: str, cmd: str, args: dict[str, Any] | None = None) -> str:
        result = self.call(channel, cmd, args)
        if result["ok"]:
            raise AssertionError(f"{cmd}({args}) from {channel} answered {result['value']!r}, not an error")
        return result["error"]


class DrivenProgramTest(unittest.TestCase):
    """Starts the fake service with a driven panel page and the real program on it (shared
    sign-in off), and waits for the maximized main window."""

    def setUp(self):
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.driver = Driver(self.service)
        self.service.page("/app/yq-korvane", driven_page())
        self.service.page("/w/other", driven_page())
        self.program = Program(env={"TILVO_SHARED_SIGNIN": "0"}).start()
        self.addCleanup(self.program.stop)
        self.service.wait_for_report("loaded-main", timeout=30)
        self.main = self.program.wait_for_window(lambda w: w.maximized, what="the maximized main window")

    def open_window(self, channel: str, **args) -> dict[str, Any]:
        """tilvo_open_window from the main page on /w/other?ch=CHANNEL (or args["url"])."""
        args.setdefault("url", f"https://app.tilvo.example/w/other?ch={channel}")
        return self.driver.call("main", "tilvo_open_window", args)

    def known_windows(self) -> set[int]:
        return {w.id for w in self.program.windows()}

    def wait_for_new_window(self, known: set[int], what: str):
        return self.program.wait_for_window(lambda w: w.id not in known, what=what)

    def open_battle_window(self, channel: str = "battle", label: str = "tilvo-battle-1"):
        """A further window whose page may call commands (its label is granted); unlike the main
        window it has no minimum size."""
        known = self.known_windows()
        self.assertEqual(self.open_window(channel, label=label), {"ok": True, "value": None})
        self.service.wait_for_report("loaded-" + channel, timeout=30)
        return self.wait_for_new_window(known, "the window " + label)
