"""The start address beyond the cases of test_shell_startup.py: user information, other hosts
of the maker's domain, arguments that do not parse, the arguments after the first, and what the
application's own page gets; and how `reg` is asked for the installer's language."""

import os
import unittest
import urllib.parse

from harness import FakePrograms
from startup_common import APP_HOST, PANEL_ADDRESS, StartupTestCase

MAKER_DOMAIN = os.environ.get("TILVO_MAKER_DOMAIN", "tilvo.example")

class StartAddress(StartupTestCase):
    def test_user_information_is_not_compared_and_is_kept(self):
        argument = f"https://user:secret@{APP_HOST}/app/userinfo"
        program = self.start([argument])
        report = self.probe(program)
        self.assertEqual(report["panel"], argument)
        self.assertEqual(len(self.service.requests("/app/userinfo")), 1)
        self.assertEqual(self.service.requests("/app/yq-korvane"), [])

    def test_refused_first_argument_leaves_the_panel_address(self):
        cases = [
            f"https://evil.{MAKER_DOMAIN}/app/refused",  # another host of the maker's domain
            "app.tilvo.example/app/refused",  # no scheme: does not parse
            "--tilvo-signout=now",  # not the option and not an address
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
        program = self.start([f"https://evil.{MAKER_DOMAIN}/app/refused", f"https://{APP_HOST}/app/other/page"])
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
        # The initialization script ran there too, with the start address as given; the page
        # itself is the empty placeholder.
        seen = program.evaluate("[window.__TL_PANEL_URL, window.__TL_BOOT_LANG, document.body.childElementCount]")
        self.assertEqual(seen, [argument, "", 0])
        self.assertEqual(self.service.requests(), [], "nothing is asked of the service")


class BootLanguage(StartupTestCase):
    """The installer's language reaches the page as __TL_BOOT_LANG through `reg` on PATH (a
    stand-in for the registry tool, which this system does not have)."""

    def test_reg_is_asked_for_the_installer_language_of_the_makers_key(self):
        identifier = os.environ.get("TILVO_IDENTIFIER", "example.tilvo.yq-korvane")
        key = "HKCU\\Software\\" + identifier.split(".")[1] + "\\Tilvo-yq-korvane"
        fakes = FakePrograms()
        fakes.recorder("reg", output=f"\n{key}\n    Installer Language    REG_SZ    1065\n\n")
        program = self.start(env=fakes.env())
        self.assertEqual(self.probe(program)["lang"], "fa")
        # One candidate, asked once with exactly these four arguments.
        self.assertEqual(fakes.calls(), [["reg", "query", key, "/v", "Installer Language"]])


if __name__ == "__main__":
    unittest.main()
