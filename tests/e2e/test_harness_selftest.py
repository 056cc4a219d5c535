"""The sandbox and the harness themselves: name resolution, the test CA, the fake service,
the Secret Service and a real WebKit window under the window manager."""

import json
import os
import shutil
import socket
import subprocess
import unittest

from harness import (
    APP_HOST,
    FakePrograms,
    PageScriptError,
    click,
    press_keys,
    REPORT_SCRIPT,
    FakeService,
    Program,
    json_reply,
    pixel,
    process_environ,
    require_env,
    require_tools,
    screenshot,
    scratch_dir,
    wait_until,
)


def curl(*args: str, timeout: float = 20) -> subprocess.CompletedProcess:
    # No -k anywhere: the system's CA bundle (the sandbox's test CA) must carry the trust.
    return subprocess.run(["curl", "-sS", "--max-time", "10", *args], capture_output=True, text=True,
                          timeout=timeout)


class NetworkAndTls(unittest.TestCase):
    def setUp(self):
        require_tools("curl")
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)

    def test_https_on_every_test_host_reaches_the_fake_service(self):
        self.service.page("/hello", "<p>hello from anywhere</p>")
        self.service.page("/hello", "<p>hello from the neighbour</p>", host="evil.tilvo.example")
        cases = [
            (APP_HOST, "hello from anywhere"),
            ("www.tilvo.example", "hello from anywhere"),
            ("sub." + APP_HOST, "hello from anywhere"),
            ("evil.tilvo.example", "hello from the neighbour"),
        ]
        for host, expected in cases:
            with self.subTest(host=host):
                result = curl(f"https://{host}/hello?x=1&y=")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(expected, result.stdout)
        seen = [(r.host, r.path, r.query) for r in self.service.requests("/hello")]
        self.assertEqual(seen, [(host, "/hello", {"x": ["1"], "y": [""]}) for host, _ in cases])

    def test_unknown_path_is_404_and_still_recorded(self):
        result = curl("-o", "/dev/null", "-w", "%{http_code}", f"https://{APP_HOST}/nothing/here")
        self.assertEqual(result.stdout, "404")
        self.assertEqual(len(self.service.requests("/nothing/here", method="GET")), 1)

    def test_scripted_api_replies_come_in_turn_and_requests_are_recorded(self):
        self.service.api("POST", "/api/auth/refresh", [
            json_reply({"error": "busy"}, status=503),
            {"access_token": "a1", "refresh_token": "r1"},
        ])
        answers = []
        for body in ('{"n":1}', '{"n":2}', '{"n":3}'):
            result = curl("-X", "POST", "-H", "Content-Type: application/json", "-H", "Authorization: Bearer t0",
                          "-d", body, "-w", "\n%{http_code}", f"https://{APP_HOST}/api/auth/refresh")
            self.assertEqual(result.returncode, 0, result.stderr)
            text, status = result.stdout.rsplit("\n", 1)
            answers.append((int(status), json.loads(text)))
        self.assertEqual(answers, [
            (503, {"error": "busy"}),
            (200, {"access_token": "a1", "refresh_token": "r1"}),
            (200, {"access_token": "a1", "refresh_token": "r1"}),  # the last reply repeats
        ])
        recorded = self.service.requests("/api/auth/refresh")
        self.assertEqual([r.json() for r in recorded], [{"n": 1}, {"n": 2}, {"n": 3}])
        self.assertEqual(recorded[0].headers["authorization"], "Bearer t0")
        self.assertEqual(recorded[0].method, "POST")

    def test_a_failing_route_handler_answers_500(self):
        def broken(_request):
            raise ValueError("scripted fault")

        self.service.route("GET", "/broken", broken)
        result = curl("-w", "\n%{http_code}", f"https://{APP_HOST}/broken")
        self.assertTrue(result.stdout.endswith("\n500"), result.stdout)
        self.assertIn("scripted fault", result.stdout)

    def test_a_closed_port_refuses_the_connection(self):
        result = curl(f"https://{APP_HOST}:8443/")
        self.assertEqual(result.returncode, 7, result.stderr)  # could not connect
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", 8443), timeout=5)

    def test_names_outside_the_test_hosts_do_not_resolve(self):
        for host in ("unknown.invalid", "tilvo.example.other", "outside.example"):
            with self.subTest(host=host):
                result = curl(f"https://{host}/")
                self.assertEqual(result.returncode, 6, result.stderr)  # could not resolve
                with self.assertRaises(socket.gaierror):
                    socket.getaddrinfo(host, 443)

    def test_resolver_with_addrconfig_finds_the_test_hosts_on_loopback(self):
        # AI_ADDRCONFIG gives nothing in a namespace that has only loopback addresses.
        infos = socket.getaddrinfo(APP_HOST, 443, type=socket.SOCK_STREAM, flags=socket.AI_ADDRCONFIG)
        self.assertEqual({info[4][0] for info in infos}, {"127.0.0.1"})

    def test_no_proxy_is_configured(self):
        names = ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY")
        self.assertEqual({n: os.environ[n] for n in names if n in os.environ}, {})

    def test_no_route_leaves_the_namespace(self):
        routes = subprocess.run(["ip", "-4", "route", "show", "default"], capture_output=True, text=True)
        self.assertEqual(routes.stdout.strip(), "")

    def test_a_certificate_from_another_ca_is_rejected(self):
        # The trust comes from the bundle: with a CA file that does not hold the test CA, the
        # fake service's certificate fails verification.
        other = os.path.join(scratch_dir(), "other-ca.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=other", "-keyout", os.path.join(scratch_dir(), "other.key"), "-out", other],
                       check=True, capture_output=True)
        result = curl("--cacert", other, f"https://{APP_HOST}/")
        self.assertEqual(result.returncode, 60, result.stderr)  # peer certificate not trusted


SANDBOX = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sandbox.sh")
SANDBOX_TOOLS = ["unshare", "ip", "mount", "openssl", "Xvfb", "openbox", "dbus-run-session", "gnome-keyring-daemon",
                 "secret-tool", "xdotool", "xwininfo", "xprop", "wmctrl", "import", "curl"]


class SandboxScript(unittest.TestCase):
    """sandbox.sh itself, run again from inside a sandbox."""

    def run_sandbox(self, *command: str, env: dict | None = None) -> subprocess.CompletedProcess:
        return subprocess.run([SANDBOX, *command], capture_output=True, text=True, timeout=60,
                              env={**os.environ, **(env or {})})

    def test_the_commands_exit_status_is_the_sandboxs(self):
        for status in (0, 3):
            with self.subTest(status=status):
                result = self.run_sandbox("sh", "-c", f"test -n \"$DISPLAY\" && exit {status}")
                self.assertEqual(result.returncode, status, result.stderr)

    def test_a_missing_tool_skips_but_fails_under_ci(self):
        # A PATH with every tool but wmctrl (and the few the script itself runs).
        tools = os.path.join(scratch_dir(), "tools-without-wmctrl")
        os.makedirs(tools, exist_ok=True)
        for tool in [t for t in SANDBOX_TOOLS if t != "wmctrl"] + ["bash", "env", "readlink", "id", "sh"]:
            link = os.path.join(tools, tool)
            if not os.path.exists(link):
                os.symlink(shutil.which(tool), link)
        for ci, status in ((None, 77), ("true", 1)):
            with self.subTest(CI=ci):
                env = {"PATH": tools}
                env["CI"] = ci if ci else ""
                result = self.run_sandbox("true", env=env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn("missing: wmctrl", result.stderr)


class StandInPrograms(unittest.TestCase):
    def test_recorder_logs_every_call_and_answers_as_scripted(self):
        fakes = FakePrograms()
        fakes.recorder("tool", code=3, output="it's\n  two lines\n")
        env = {**os.environ, **fakes.env()}
        for args in (["a b", ""], ["--x=1"]):
            result = subprocess.run(["tool", *args], env=env, capture_output=True, text=True, timeout=10)
            self.assertEqual((result.returncode, result.stdout), (3, "it's\n  two lines\n"))
        self.assertEqual(fakes.calls(), [["tool", "a b", ""], ["tool", "--x=1"]])
        fakes.remove("tool")
        self.assertIsNone(shutil.which("tool", path=fakes.env()["PATH"].split(os.pathsep)[0]))


class FreshUserPlaces(unittest.TestCase):
    def test_home_runtime_and_temporary_folders_are_the_sandboxs_own(self):
        scratch = scratch_dir()
        for name in ("HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
            with self.subTest(name=name):
                self.assertTrue(os.environ[name].startswith(scratch + os.sep), os.environ[name])
                self.assertTrue(os.path.isdir(os.environ[name]))
        self.assertEqual(os.stat(os.environ["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)


class SecretService(unittest.TestCase):
    def setUp(self):
        require_tools("secret-tool")

    def secret_tool(self, *args: str, secret: str | None = None) -> subprocess.CompletedProcess:
        return subprocess.run(["secret-tool", *args], input=secret, capture_output=True, text=True, timeout=20)

    def test_store_lookup_and_clear(self):
        attrs = ["service", "tilvo.selftest", "account", "shared"]
        stored = self.secret_tool("store", "--label=selftest", *attrs, secret="s3cret value")
        self.assertEqual(stored.returncode, 0, stored.stderr)
        found = self.secret_tool("lookup", *attrs)
        self.assertEqual((found.returncode, found.stdout), (0, "s3cret value"))
        other = self.secret_tool("lookup", "service", "tilvo.selftest", "account", "someone-else")
        self.assertNotEqual(other.returncode, 0)
        self.assertEqual(other.stdout, "")
        cleared = self.secret_tool("clear", *attrs)
        self.assertEqual(cleared.returncode, 0, cleared.stderr)
        self.assertNotEqual(self.secret_tool("lookup", *attrs).returncode, 0)


PAGE = """<!doctype html><html><head><title>selftest</title><script>""" + REPORT_SCRIPT + """
window.addEventListener('load', () => tilvoReport('loaded', {
  href: location.href, secure: window.isSecureContext, title: document.title}));
</script></head><body style="background:#2060c0"><h1>selftest</h1></body></html>"""


class WebViewUnderTheWindowManager(unittest.TestCase):
    """A bare WebKit window: the sandbox's TLS trust reaches WebKit, pages report, windows are
    found and the screen can be captured."""

    def setUp(self):
        self.exe = require_env("TILVO_BARE_WEBVIEW")
        require_tools("xprop", "xwininfo", "import")
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)

    def test_page_loads_over_https_reports_and_its_window_is_found(self):
        self.service.page("/selftest", PAGE)
        url = f"https://{APP_HOST}/selftest?round=1"
        with Program([url, "--exit-after-load"], exe=self.exe) as program:
            report = self.service.wait_for_report("loaded", timeout=30)
            self.assertEqual(report, {"href": url, "secure": True, "title": "selftest"})
            self.assertEqual(self.service.tls_failures, [])
            self.assertEqual(program.wait(20), 0, program.describe())
            self.assertRegex(program.stdout(), r"^loaded \d+$")

    def test_window_geometry_title_and_screenshot(self):
        self.service.page("/selftest", PAGE)
        with Program([f"https://{APP_HOST}/selftest"], exe=self.exe) as program:
            window = program.wait_for_window(lambda w: w.title == "bare_webview", timeout=30)
            self.service.wait_for_report("loaded", timeout=30)
            self.assertEqual((window.width, window.height), (1024, 768))
            self.assertTrue(window.mapped)
            self.assertEqual(window.pid, program.pid)
            # The page's blue background reaches the screen (painting follows the load event).
            shot = os.path.join(scratch_dir(), "selftest.png")

            def painted():
                screenshot(shot, window)
                return pixel(shot, 1000, 700) == (32, 96, 192)

            try:
                wait_until(painted, timeout=15, what="the page painted")
            except TimeoutError:
                self.fail(f"colour at (1000, 700) is {pixel(shot, 1000, 700)}, not the page's (32, 96, 192)")
            with open(shot, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_pages_and_helper_environment_are_visible(self):
        self.service.page("/selftest", PAGE)
        url = f"https://{APP_HOST}/selftest?x=%22q%22&y=1"
        with Program([url], exe=self.exe, inspect=True, env={"TILVO_SELFTEST_MARK": "m-1"}) as program:
            self.service.wait_for_report("loaded", timeout=30)
            page = program.wait_for_page(lambda p: p.title == "selftest", timeout=15)
            self.assertEqual(page.url, url)
            self.assertEqual(program.evaluate("[location.search, document.title, 6 * 7]"),
                             ["?x=%22q%22&y=1", "selftest", 42])
            self.assertIsNone(program.evaluate("undefined"))
            with self.assertRaisesRegex(PageScriptError, "no_such_name"):
                program.evaluate("no_such_name.field")
            with program.inspector() as inspector:  # one connection, many calls
                self.assertEqual([inspector.evaluate("window.n = (window.n || 0) + 1") for _ in range(3)], [1, 2, 3])
            helpers = [pid for pid in program.session_pids() if pid != program.pid]
            self.assertTrue(helpers, "the webview's helper processes are in the program's session")
            marks = {process_environ(pid).get("TILVO_SELFTEST_MARK") for pid in program.session_pids()}
            self.assertEqual(marks, {"m-1"})

    def test_clicks_and_keys_reach_the_page(self):
        self.service.page("/input", "<!doctype html><html><head><script>" + REPORT_SCRIPT + """
          addEventListener('keydown', e => tilvoReport('key', e.key));
          </script></head><body style="margin:0">
          <button style="position:absolute;left:100px;top:100px;width:200px;height:100px"
            onclick="tilvoReport('click', {x: event.clientX, y: event.clientY})">press</button>
          <script>addEventListener('load', () => tilvoReport('ready'));</script></body></html>""")
        with Program([f"https://{APP_HOST}/input"], exe=self.exe) as program:
            window = program.wait_for_window(timeout=30)
            self.service.wait_for_report("ready", timeout=30)
            click(window, 150, 160)
            self.assertEqual(self.service.wait_for_report("click", timeout=10), {"x": 150, "y": 160})
            click(window, 20, 20)  # beside the button: no second click report
            press_keys(window, "q")
            self.assertEqual(self.service.wait_for_report("key", timeout=10), "q")
            self.assertEqual(len(self.service.reports("click")), 1)

    def test_stop_ends_a_program_that_does_not_exit(self):
        self.service.page("/selftest", PAGE)
        program = Program([f"https://{APP_HOST}/selftest"], exe=self.exe).start()
        self.service.wait_for_report("loaded", timeout=30)
        status = program.stop()
        self.assertEqual(status, -15)
        self.assertFalse(program.running())


if __name__ == "__main__":
    unittest.main()
