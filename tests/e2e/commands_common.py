"""What the page-command tests share: stand-in programs on PATH that record their argument
lists, the page helpers that call a command and keep its answer or refusal, and a panel page
that runs a scenario of page commands and reports each reply."""

import unittest

from harness import REPORT_SCRIPT, FakePrograms, FakeService, Program, locale_env, require_env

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


def refused(cmd: str) -> dict:
    """The answer to a call that the grant table does not allow."""
    return {"ok": False, "error": f"Command {cmd} not allowed by ACL"}


def document_page(script: str, body: str = "") -> str:
    """A page whose script runs `script` inside an async function once its document is parsed."""
    return ("<!doctype html><html><head><meta charset='utf-8'><title>t</title><script>" + PAGE_HELPERS +
            "\nasync function run() {\ntry {\n" + script +
            "\n} catch (e) { tilvoReport('page-error', location.href + ': ' + e + ' ' + e.stack); }"
            "\n}\naddEventListener('DOMContentLoaded', run);\n</script></head><body>" + body + "</body></html>")


def scenario_page(body: str) -> str:
    """A panel page whose script runs `body` inside an async function."""
    return ("<!doctype html><html><head><title>commands</title><script>" + PAGE_HELPERS +
            "\n(async function () {\ntry {\n" + body +
            "\n} catch (e) { tilvoReport('page-error', String(e && e.stack || e)); }\n})();\n"
            "</script></head><body>commands</body></html>")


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
