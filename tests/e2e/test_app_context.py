"""The compiled-in application context as the running program shows it: the identity that the
app commands report to the panel page, the refusal of a command the table leaves out, the
default icon that the main window carries, and the window class that ties the installed
program's window to its installed desktop entry."""

import configparser
import glob
import os
import re
import subprocess
import time
import unittest

from harness import IDENTIFIER, REPORT_SCRIPT, FakeService, Program, locale_env, require_env, scratch_dir

HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW_ICON = os.path.join(HERE, "..", "..", "shell", "context", "window-icon-16.rgba")

# Asks the app commands for the identity and reports each answer or refusal.
IDENTITY_PAGE = "<!doctype html><html><head><script>" + REPORT_SCRIPT + """
(async () => {
  const ask = (cmd) => window.__SHELL__.core.invoke(cmd, {})
      .then((value) => ({value}), (error) => ({error: String(error)}));
  const out = {};
  for (const cmd of ['name', 'version', 'identifier', 'framework_version', 'app_hide']) {
    out[cmd] = await ask('plugin:app|' + cmd);
  }
  tilvoReport('identity', out);
})();
</script></head><body>identity</body></html>"""


def net_wm_icon(window_id: int) -> list[int]:
    """The window's _NET_WM_ICON as plain numbers: width, height, then ARGB pixels."""
    out = subprocess.run(
        ["xprop", "-id", str(window_id), "-f", "_NET_WM_ICON", "32c", " = $0+\\n", "_NET_WM_ICON"],
        capture_output=True, text=True, timeout=10, check=True).stdout
    return [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []


class AppContext(unittest.TestCase):
    def setUp(self):
        require_env("TILVO_EXE")
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.service.page("/app/yq-korvane", IDENTITY_PAGE)
        self.program = Program(env=locale_env("en_US.UTF-8")).start()
        self.addCleanup(self.program.stop)

    def test_page_reads_the_configured_identity(self):
        seen = self.service.wait_for_report("identity", timeout=30, program=self.program)
        self.assertEqual(seen["name"], {"value": "Tilvo-yq-korvane"})
        self.assertEqual(seen["version"], {"value": "1.0.0"})
        self.assertEqual(seen["identifier"], {"value": IDENTIFIER})
        self.assertIsInstance(seen["framework_version"].get("value"), str, seen)
        # Declared but not granted: the table refuses it before any handler.
        self.assertEqual(seen["app_hide"], {"error": "Command plugin:app|app_hide not allowed by ACL"})

    def test_main_window_carries_the_default_icon(self):
        window = self.program.wait_for_window(what="the main window")
        with open(WINDOW_ICON, "rb") as f:
            rgba = f.read()
        expected = [16, 16] + [
            (rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
            for i in range(0, len(rgba), 4)]
        icon = net_wm_icon(window.id)
        self.assertEqual(icon[:2], [16, 16], self.program.describe())
        self.assertEqual(icon, expected)


def install(prefix: str) -> None:
    """`cmake --install` of the build tree under `prefix`, as a user installs the program."""
    subprocess.run([require_env("TILVO_CMAKE"), "--install", require_env("TILVO_BUILD_DIR"),
                    "--prefix", prefix], capture_output=True, timeout=120, check=True)


class InstalledDesktopEntry(unittest.TestCase):
    def test_window_class_names_the_installed_desktop_entry(self):
        prefix = os.path.join(scratch_dir(), f"prefix-{time.monotonic_ns()}")
        install(prefix)
        entries = glob.glob(os.path.join(prefix, "share", "applications", "*.desktop"))
        self.assertEqual(len(entries), 1, entries)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str  # keys are case-sensitive
        entry.read(entries[0], encoding="utf-8")
        # A desktop ties a window to the entry whose StartupWMClass, or else whose name (the
        # desktop file id), is the window's class.
        entry_id = os.path.basename(entries[0]).removesuffix(".desktop")
        wm_class = entry["Desktop Entry"].get("StartupWMClass", entry_id)
        self.assertEqual(entry_id, IDENTIFIER)

        program = Program(env=locale_env("en_US.UTF-8"),
                          exe=os.path.join(prefix, "bin", "tilvo-yq-korvane")).start()
        self.addCleanup(program.stop)
        window = program.wait_for_window(what="the installed program's main window")
        self.assertEqual(window.wm_class, (wm_class, wm_class), program.describe())


if __name__ == "__main__":
    unittest.main()
