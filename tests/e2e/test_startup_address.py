"""The start address: the first argument replaces the panel address when it is https on the
panel host, kept as given; anything else is ignored silently; an accepted address that does not
begin with "http" (an upper-case scheme, blanks before it) gives the application's own page.
And the boot language: how `reg` is asked for the installer's language and what its answer
gives."""

import unittest
import urllib.parse

from harness import IDENTIFIER, MAKER_DOMAIN, FakePrograms
from startup_common import APP_HOST, PANEL_ADDRESS, StartupTestCase

class StartAddress(StartupTestCase):
    def test_first_argument_on_the_panel_host_becomes_the_start_address_as_given(self):
        cases = [
            # argument, path requested, address the page shows (None: not compared)
            ("https://APP.TILVO.EXAMPLE:443/app/other/page?q=1&r=%20#frag", "/app/other/page",
             "https://app.tilvo.example/app/other/page?q=1&r=%20#frag"),
            ("https://APP.TILVO.EXAMPLE/app/upper", "/app/upper", "https://app.tilvo.example/app/upper"),
            ("https://user:secret@app.tilvo.example/app/userinfo", "/app/userinfo", None),
        ]
        for argument, path, href in cases:
            argument = argument.replace("app.tilvo.example", APP_HOST).replace("APP.TILVO.EXAMPLE", APP_HOST.upper())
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
            f"https://evil.{MAKER_DOMAIN}/app/refused",  # another host of the maker's domain
            "app.tilvo.example/app/refused",  # no scheme: does not parse
            "--TILVO-SIGNOUT",  # not the option (case-sensitive) and not an address
            "--tilvo-signout=now",
            # A raw byte 0xFF, which is not UTF-8 (passed through the file system encoding).
            "https://app.tilvo.example/app/refused?\udcff",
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

    def test_an_accepted_address_not_beginning_with_http_opens_the_applications_own_page(self):
        cases = [
            ("an upper-case scheme", f"HTTPS://{APP_HOST}/app/upper"),
            ("blanks before it", f"  https://{APP_HOST}/app/upper"),  # the URL parser skips them
        ]
        for name, argument in cases:
            with self.subTest(name):
                program = self.start([argument], inspect=True)
                window = program.wait_for_window(what="the main window")
                self.assertEqual(window.title, "Velmiran")
                page = program.wait_for_page(lambda p: p.url.endswith("/index.html"), timeout=20,
                                             what="the application's own index.html")
                self.assertNotIn(urllib.parse.urlsplit(page.url).scheme, ("http", "https"))
                # The initialization script ran there too, with the start address as given; the
                # page itself is the empty placeholder.
                seen = program.evaluate(
                    "[window.__TL_PANEL_URL, window.__TL_BOOT_LANG, document.body.childElementCount]")
                self.assertEqual(seen, [argument, "", 0])
                self.assertEqual(self.service.requests(), [], "nothing is asked of the service")
                program.stop()


class BootLanguage(StartupTestCase):
    """The installer's language reaches the page as __TL_BOOT_LANG through `reg` on PATH (a
    stand-in for the registry tool, which this system does not have)."""

    def test_installer_language_value_gives_the_boot_language(self):
        key = "HKCU\\Software\\" + IDENTIFIER.split(".")[1] + "\\Tilvo-yq-korvane"
        cases = [
            ("1065", "fa"), ("1033", "en"), ("1025", "ar"),
            ("3073", "ar"),  # another Arabic sublanguage: the low 10 bits decide
            ("+1033", "en"),  # one leading plus is allowed
            ("1031", ""),  # German: a number, so the search stops with no language
            ("-1065", ""), ("0x0429", ""),  # not numbers: no further candidate, no language
        ]
        for value, lang in cases:
            with self.subTest(value=value):
                fakes = FakePrograms()
                fakes.recorder("reg", output=f"\r\n{key}\r\n    Installer Language    REG_SZ    {value}\r\n\r\n")
                program = self.start(env=fakes.env())
                self.assertEqual(self.probe(program)["lang"], lang)
                # One candidate, asked once with exactly these four arguments.
                self.assertEqual(fakes.calls(), [["reg", "query", key, "/v", "Installer Language"]])
                program.stop()


if __name__ == "__main__":
    unittest.main()
