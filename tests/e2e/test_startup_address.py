"""The start address: the first argument replaces the panel address when it is https on the
panel host, kept as given; anything else is ignored silently. The boot language from the
installer's registry value reaches the page too."""

import os
import stat
import unittest
import urllib.parse

from harness import scratch_dir
from startup_common import APP_HOST, PANEL_ADDRESS, StartupTestCase


class StartAddress(StartupTestCase):
    def test_first_argument_on_the_panel_host_becomes_the_start_address_as_given(self):
        cases = [
            # argument, path requested, address the page shows
            ("https://app.tilvo.example:443/app/other/page?q=1&r=%20#frag", "/app/other/page",
             "https://app.tilvo.example/app/other/page?q=1&r=%20#frag"),
            ("https://APP.TILVO.EXAMPLE/app/upper", "/app/upper", "https://app.tilvo.example/app/upper"),
            ("https://user:secret@app.tilvo.example/app/userinfo", "/app/userinfo", None),
        ]
        for argument, path, href in cases:
            argument = argument.replace("app.tilvo.example", APP_HOST)
            with self.subTest(argument=argument):
                before = len(self.service.requests(path))
                program = self.start([argument])
                report = self.probe(program)
                self.assertEqual(report["panel"], argument)
                if href is not None:
                    self.assertEqual(report["href"], href.replace("app.tilvo.example", APP_HOST))
                self.assertEqual(len(self.service.requests(path)), before + 1)
                self.assertEqual(self.service.requests("/app/yq-korvane"), [])
                program.stop()

    def test_refused_first_argument_leaves_the_panel_address(self):
        cases = [
            "http://app.tilvo.example/app/refused",  # not https
            "https://sub.app.tilvo.example/app/refused",  # a sub-domain of the panel host
            "https://evil.tilvo.example/app/refused",  # another host of the maker's domain
            "app.tilvo.example/app/refused",  # no scheme: does not parse
            "--TILVO-SIGNOUT",  # not the option (case-sensitive) and not an address
            "--tilvo-signout=now",
        ]
        for argument in cases:
            argument = argument.replace("app.tilvo.example", APP_HOST)
            with self.subTest(argument=argument):
                program = self.start([argument])
                report = self.probe(program)
                self.assertEqual(report, {"href": PANEL_ADDRESS, "panel": PANEL_ADDRESS, "lang": ""})
                self.assertEqual(self.service.requests("/app/refused"), [])
                program.stop()
                output = program.stdout() + program.stderr()
                self.assertNotIn(argument, output, "a refused argument is dropped without a message")

    def test_arguments_after_the_first_are_not_looked_at(self):
        program = self.start(["https://evil.tilvo.example/app/refused", f"https://{APP_HOST}/app/other/page"])
        report = self.probe(program)
        self.assertEqual(report["panel"], PANEL_ADDRESS)
        self.assertEqual(self.service.requests("/app/other/page"), [])

    def test_upper_case_scheme_opens_the_applications_own_page(self):
        argument = f"HTTPS://{APP_HOST}/app/upper"
        program = self.start([argument], inspect=True)
        window = program.wait_for_window(what="the main window")
        self.assertEqual(window.title, "Velmiran")
        page = program.wait_for_page(lambda p: p.url.endswith("/index.html"), timeout=20,
                                     what="the application's own index.html")
        self.assertNotIn(urllib.parse.urlsplit(page.url).scheme, ("http", "https"))
        self.assertEqual(self.service.requests(), [], "nothing is asked of the service")

class BootLanguage(StartupTestCase):
    """The installer's language reaches the page as __TL_BOOT_LANG through `reg` on PATH (a
    stand-in for the registry tool, which this system does not have)."""

    def fake_reg(self, output: str) -> tuple[dict, str]:
        folder = os.path.join(scratch_dir(), f"reg-{self.id().rsplit('.', 1)[-1]}-{len(os.listdir(scratch_dir()))}")
        os.makedirs(folder)
        calls = os.path.join(folder, "calls")
        script = os.path.join(folder, "reg")
        with open(script, "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\n' \"$#\" \"$@\" >> '{calls}'\n"
                    f"cat <<'END'\n{output}\nEND\n")
        os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
        return {"PATH": folder + os.pathsep + os.environ["PATH"]}, calls

    def test_installer_language_value_gives_the_boot_language(self):
        identifier = os.environ.get("TILVO_IDENTIFIER", "example.tilvo.yq-korvane")
        key = "HKCU\\Software\\" + identifier.split(".")[1] + "\\Tilvo-yq-korvane"
        cases = [("1065", "fa"), ("1033", "en"), ("+1025", "ar"), ("1031", "")]
        for value, lang in cases:
            with self.subTest(value=value):
                env, calls = self.fake_reg(f"\n{key}\n    Installer Language    REG_SZ    {value}\n")
                program = self.start(env=env)
                report = self.probe(program)
                self.assertEqual(report["lang"], lang)
                with open(calls) as f:
                    self.assertEqual(f.read().splitlines(), ["4", "query", key, "/v", "Installer Language"])
                program.stop()


if __name__ == "__main__":
    unittest.main()
