"""What the speech and update tests share: stand-in programs on PATH that record their
argument lists, and a panel page that runs a scenario of page commands and reports each reply."""

import os
import stat
import time
import unittest

from harness import REPORT_SCRIPT, FakeService, Program, locale_env, require_env, scratch_dir

# The page helpers: inv() answers {ok, value} or {ok: false, error} instead of throwing.
PAGE_HELPERS = REPORT_SCRIPT + """
function inv(cmd, args) {
  return window.__SHELL__.core.invoke(cmd, args || {}).then(
    function (v) { return {ok: true, value: v === undefined ? null : v}; },
    function (e) { return {ok: false, error: typeof e === 'string' ? e : String(e)}; });
}
function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
async function waitFor(cond, ms) {
  for (var i = 0; i < ms / 20 && !cond(); i++) await sleep(20);
  return cond();
}
"""


def scenario_page(body: str) -> str:
    """A panel page whose script runs `body` inside an async function."""
    return ("<!doctype html><html><head><title>commands</title><script>" + PAGE_HELPERS +
            "\n(async function () {\ntry {\n" + body +
            "\n} catch (e) { tilvoReport('page-error', String(e && e.stack || e)); }\n})();\n"
            "</script></head><body>commands</body></html>")


class FakePrograms:
    """A bin/ folder put first on the program's PATH; recorders log every call as its
    argument count and arguments, each ended by a NUL byte."""

    def __init__(self):
        self.root = os.path.join(scratch_dir(), f"fakes-{os.getpid()}-{time.monotonic_ns()}")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        self.log = os.path.join(self.root, "calls.log")

    def script(self, name: str, body: str) -> None:
        path = os.path.join(self.bin, name)
        tmp = path + ".new"
        with open(tmp, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(tmp, 0o755)
        os.replace(tmp, path)  # a running program never sees half a script

    def recorder(self, name: str, code: int = 0) -> None:
        self.script(name, f"""t=$(mktemp)
printf '%s\\0' $(($# + 1)) '{name}' "$@" > "$t"
cat "$t" >> '{self.log}'
rm -f "$t"
exit {code}""")

    def remove(self, name: str) -> None:
        os.remove(os.path.join(self.bin, name))

    def calls(self) -> list[list[str]]:
        try:
            with open(self.log, "rb") as f:
                items = f.read().split(b"\0")
        except FileNotFoundError:
            return []
        out, i = [], 0
        while i < len(items) - 1:
            n = int(items[i])
            out.append([x.decode() for x in items[i + 1:i + 1 + n]])
            i += 1 + n
        return out

    def wait_calls(self, n: int, timeout: float = 10) -> list[list[str]]:
        end = time.monotonic() + timeout
        while time.monotonic() < end and len(self.calls()) < n:
            time.sleep(0.05)
        return self.calls()

    def env(self) -> dict[str, str]:
        return {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}


class CommandsTestCase(unittest.TestCase):
    def setUp(self):
        require_env("TILVO_EXE")
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.fakes = FakePrograms()

    def run_page(self, body: str, env=None) -> Program:
        self.service.page("/app/yq-korvane", scenario_page(body))
        program = Program(env={**locale_env("en_US.UTF-8"), **self.fakes.env(), **(env or {})}).start()
        self.addCleanup(program.stop)
        return program

    def report(self, program: Program, name: str, timeout: float = 30, count: int = 1):
        try:
            return self.service.wait_for_report(name, timeout=timeout, count=count)
        except TimeoutError as error:
            errors = self.service.reports("page-error")
            self.fail(f"{error}\npage errors: {errors}\n{program.describe()}")
