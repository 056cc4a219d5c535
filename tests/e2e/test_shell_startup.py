"""Start-up and the main window of the real program: start address, title by locale, window
geometry, the local page for a start address that does not begin with "http", the boot
language read through `reg`, the webview's environment flags and the exit on close."""

import os
import time
import unittest

from harness import (REPORT_SCRIPT, FakeService, Program, locale_env, process_environ, request_close,
                     scratch_dir, unmaximize)

APP_HOST = os.environ.get("TILVO_APP_HOST", "app.tilvo.example")
PANEL_ADDRESS = os.environ.get("TILVO_PANEL_ADDRESS",
                               f"https://{APP_HOST}/app/yq-korvane?standalone=1&sv=1.0.0.14")
PANEL_PATH = "/app/yq-korvane"

REPORTING_PAGE = ("<!doctype html><meta charset=utf-8><title>panel</title><script>" + REPORT_SCRIPT +
                  "tilvoReport('loaded', {href: location.href, panel: window.__TL_PANEL_URL, "
                  "boot: window.__TL_BOOT_LANG});</script>")


def fake_reg(output: str) -> dict:
    """A PATH entry whose `reg` prints `output` for every query."""
    directory = os.path.join(scratch_dir(), f"reg-{os.getpid()}-{time.monotonic_ns()}")
    os.makedirs(directory)
    with open(os.path.join(directory, "answer"), "w") as f:
        f.write(output)
    script = os.path.join(directory, "reg")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\ncat '{directory}/answer'\n")
    os.chmod(script, 0o755)
    return {"PATH": directory + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")}


class MainWindow(unittest.TestCase):
    def setUp(self):
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.service.page(PANEL_PATH, REPORTING_PAGE)
        self.service.page("/app/elsewhere", REPORTING_PAGE)

    def test_opens_maximized_on_the_panel_address_titled_by_locale(self):
        for locale, title in [("fa_IR.UTF-8", "ولمیران"), ("en_US.UTF-8", "Velmiran")]:
            with self.subTest(locale=locale), Program(env=locale_env(locale)) as program:
                seen = self.service.wait_for_report("loaded", timeout=30, count=len(self.service.reports("loaded")) + 1)
                self.assertEqual(seen, {"href": PANEL_ADDRESS, "panel": PANEL_ADDRESS, "boot": ""},
                                 program.describe())
                window = program.wait_for_window(lambda w: w.maximized, what="the maximized main window")
                self.assertEqual(window.title, title)
                self.assertEqual(window.min_size, (480, 360))
                unmaximize(window)
                program.wait_for_window(lambda w: not w.maximized and (w.width, w.height) == (1280, 800),
                                        what="the restored 1280 x 800 main window")

    def test_an_accepted_address_is_opened_and_kept_as_given(self):
        address = f"https://{APP_HOST.upper()}:443/app/elsewhere?a=1#frag"
        with Program(args=[address]) as program:
            seen = self.service.wait_for_report("loaded", timeout=30)
        self.assertEqual(seen["panel"], address, program.describe())
        self.assertEqual(seen["href"], f"https://{APP_HOST}/app/elsewhere?a=1#frag")

    def test_a_refused_address_falls_back_to_the_panel_address(self):
        for argument in [f"http://{APP_HOST}/app/elsewhere", f"https://sub.{APP_HOST}/app/elsewhere", "--TILVO-SIGNOUT"]:
            with self.subTest(argument=argument), Program(args=[argument]) as program:
                seen = self.service.wait_for_report("loaded", timeout=30, count=len(self.service.reports("loaded")) + 1)
                self.assertEqual(seen["panel"], PANEL_ADDRESS, program.describe())
                self.assertEqual(program.stderr().count(argument), 0)  # dropped without a message

    def test_an_upper_case_scheme_opens_the_local_page(self):
        address = f"HTTPS://{APP_HOST}{PANEL_PATH}"
        with Program(args=[address], inspect=True) as program:
            program.wait_for_window(what="the main window")
            target = program.wait_for_page(lambda p: p.url.endswith("index.html"), timeout=30,
                                           what="the application's own index.html")
            self.assertFalse(target.url.startswith("http"), target)
        self.assertEqual(self.service.requests(PANEL_PATH), [])

    def test_boot_language_comes_from_the_installer_value(self):
        for value, lang in [("1065", "fa"), ("+1033", "en"), ("3073", "ar"), ("1031", ""), ("0x0429", "")]:
            env = fake_reg(f"\r\nHKEY_CURRENT_USER\\Software\\x\r\n    Installer Language    REG_SZ    {value}\r\n")
            with self.subTest(value=value), Program(env=env) as program:
                seen = self.service.wait_for_report("loaded", timeout=30, count=len(self.service.reports("loaded")) + 1)
                self.assertEqual(seen["boot"], lang, program.describe())

    def test_webview_flags_are_set_only_when_absent_and_closing_exits_zero(self):
        env = {"WEBKIT_DISABLE_DMABUF_RENDERER": None, "WEBKIT_DISABLE_COMPOSITING_MODE": ""}
        with Program(env=env) as program:
            self.service.wait_for_report("loaded", timeout=30)
            # The flags are set in the program's own environment, so its helpers inherit them.
            helpers = [pid for pid in program.session_pids() if pid != program.pid]
            environs = [e for e in (process_environ(pid) for pid in helpers) if "WEBKIT_DISABLE_DMABUF_RENDERER" in e]
            self.assertTrue(environs, "no webview helper process inherited the flags\n" + program.describe())
            for e in environs:
                self.assertEqual(e["WEBKIT_DISABLE_DMABUF_RENDERER"], "1")
                self.assertEqual(e["WEBKIT_DISABLE_COMPOSITING_MODE"], "")
            request_close(program.wait_for_window(what="the main window"))
            self.assertEqual(program.wait(timeout=20), 0, program.describe())


if __name__ == "__main__":
    unittest.main()
