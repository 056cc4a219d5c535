"""What the sign-in tests share: the credential-store entry through secret-tool, a sign-in
directory of the test's own, the service's sign-in API, and a panel page that runs a list of
page commands and reports every answer."""

import json
import os
import re
import subprocess
import time
import unittest
import urllib.parse

from harness import APP_HOST, PANEL_ADDRESS, REPORT_SCRIPT, FakeService, Program, locale_env, require_env, scratch_dir

PANEL_PATH = urllib.parse.urlsplit(PANEL_ADDRESS).path
RUN_ADDRESS = f"https://{APP_HOST}{PANEL_PATH}?run=1"  # command_page() runs its calls here
SERVICE_NAME = os.environ.get("TILVO_SIGNIN_SERVICE", "example.tilvo.signin.v1")
ATTRS = ["service", SERVICE_NAME, "username", "shared"]
PREFIX = "[tilvo-signin] "

USER = "user-7"
TOKEN = "refresh-token-old-0123456789"
ROTATED = "refresh-token-new-9876543210"
ACCESS = "access-token-from-refresh-42"
TICKET = "sso-ticket-0123456789abcdef"
SECRETS = [TOKEN, ROTATED, ACCESS, TICKET]


def record_json(user=USER, token=TOKEN, updated_at=1700000000000):
    return json.dumps({"v": 1, "user_id": user, "refresh_token": token, "updated_at": updated_at},
                      separators=(",", ":"))


def store_record(text):
    subprocess.run(["secret-tool", "store", "--label=shared sign-in", *ATTRS], input=text.encode(),
                   check=True, timeout=20)


def stored_record():
    out = subprocess.run(["secret-tool", "lookup", *ATTRS], capture_output=True, timeout=20)
    if out.returncode != 0 or not out.stdout:
        return None
    return json.loads(out.stdout.decode())


def clear_record():
    subprocess.run(["secret-tool", "clear", *ATTRS], capture_output=True, timeout=20)


# A panel page: when the start address asks for it (?run=NAME), it runs the calls of
# `calls` one after another and reports [ok, value] for each as the report 'call'; every load also reports its address and the cookie it still has.
def command_page(calls=None):
    calls_js = json.dumps(calls or [])
    return "<!doctype html><html><head><script>" + REPORT_SCRIPT + """
tilvoReport('load', {href: location.href, cookie: document.cookie,
                     panel: window.__TL_PANEL_URL});
const calls = """ + calls_js + """;
if (location.search.indexOf('run=1') >= 0) {
  document.cookie = 'sid=panel-session; path=/; Secure; max-age=3600';
  (async () => {
    // One report per answer: a call that sends the window elsewhere may never see its own.
    for (const [cmd, args] of calls) {
      let answer;
      try { answer = [true, await window.__SHELL__.core.invoke(cmd, args)]; }
      catch (e) { answer = [false, String(e)]; }
      await tilvoReport('call', answer);
    }
  })();
}
</script></head><body>panel</body></html>"""


class SigninTestCase(unittest.TestCase):
    def setUp(self):
        require_env("TILVO_EXE")
        self.dir = os.path.join(scratch_dir(), f"signin-{self.id()}-{time.monotonic_ns()}")
        clear_record()
        self.addCleanup(clear_record)
        self.service = None

    def serve(self) -> FakeService:
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        return self.service

    def api_calls(self):
        """The service API calls made so far (paths), reports left out."""
        return [r.path for r in self.service.requests() if r.path.startswith("/api/") and r.method == "POST"]

    def env(self, **extra):
        env = {**locale_env("en_US.UTF-8"), "TILVO_SIGNIN_DIR": self.dir, "TILVO_SHARED_SIGNIN": None}
        env.update(extra)
        return env

    def start(self, args=(), cwd=None, **extra) -> Program:
        program = Program(list(args), env=self.env(**extra), cwd=cwd).start()
        self.addCleanup(program.stop)
        return program

    def run_option(self, *args, cwd=None, **extra) -> tuple[int, str, str]:
        program = self.start(args, cwd=cwd, **extra)
        status = program.wait(30)
        return status, program.stdout(), program.stderr()

    def signin_lines(self, program: Program) -> list[str]:
        return [line[len(PREFIX):] for line in program.stderr().splitlines() if line.startswith(PREFIX)]

    def wait_for_line(self, program: Program, text: str, timeout=30):
        try:
            program.wait_for_output("^" + re.escape(PREFIX + text), timeout=timeout)
        except TimeoutError as error:
            self.fail(f"no line {text!r}: {error}\n{program.describe()}")

    def marker(self):
        try:
            with open(os.path.join(self.dir, "signed-out-at")) as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def write_marker(self, value):
        os.makedirs(self.dir, mode=0o700, exist_ok=True)
        with open(os.path.join(self.dir, "signed-out-at"), "w") as f:
            f.write(str(value))

    def hold_lock(self):
        """A fresh device.lock of another program, kept fresh until the test ends."""
        os.makedirs(self.dir, mode=0o700, exist_ok=True)
        path = os.path.join(self.dir, "device.lock")
        with open(path, "w") as f:
            f.write("4242")
        holder = subprocess.Popen(["sh", "-c", f"while true; do touch '{path}'; sleep 1; done"])
        self.addCleanup(lambda: (holder.kill(), holder.wait()))

    def assert_no_secrets(self, *texts):
        for text in texts:
            for secret in SECRETS:
                self.assertNotIn(secret, text)
