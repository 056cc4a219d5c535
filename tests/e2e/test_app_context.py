"""The compiled-in application context as the running program shows it: the identity that the
app commands report to the panel page, the refusal of a command the table leaves out, and the
default icon that the main window carries."""

import os
import re
import subprocess
import unittest

from harness import IDENTIFIER, REPORT_SCRIPT, FakeService, Program, locale_env, require_env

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


if __name__ == "__main__":
    unittest.main()
