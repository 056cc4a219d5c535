"""What the start-up tests share: the panel address, a probe page that reports the page globals
the shell's initialization script set before the page's own first script, and a test case that
serves it and starts the program."""

import unittest

from harness import APP_HOST, PANEL_ADDRESS, REPORT_SCRIPT, FakeService, Program, locale_env, require_env

PERSIAN_TITLE = "\u0648\u0644\u0645\u06cc\u0631\u0627\u0646"
ENGLISH = locale_env("en_US.UTF-8")

# The page's own first script: it reports what the shell's initialization script left before it.
PROBE = """<!doctype html><html><head><title>probe</title><script>""" + REPORT_SCRIPT + """
tilvoReport('probe', {
  href: location.href,
  panel: typeof window.__TL_PANEL_URL === 'string' ? window.__TL_PANEL_URL : null,
  lang: typeof window.__TL_BOOT_LANG === 'string' ? window.__TL_BOOT_LANG : null,
});
</script></head><body><p>probe</p></body></html>"""

# Every path a start address of these tests can lead to.
PROBE_PATHS = ["/app/yq-korvane", "/app/other/page", "/app/upper", "/app/userinfo", "/app/refused"]


class StartupTestCase(unittest.TestCase):
    def setUp(self):
        require_env("TILVO_EXE")
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        for path in PROBE_PATHS:
            self.service.page(path, PROBE)

    def start(self, args=(), env=None, **kwargs) -> Program:
        program = Program(args, env={**ENGLISH, **(env or {})}, **kwargs)
        # Probe reports up to now belong to programs started (and stopped) before this one.
        program.probes_before = len(self.service.reports("probe"))
        program.start()
        self.addCleanup(program.stop)
        return program

    def probe(self, program: Program) -> dict:
        """The first probe report of this program's pages."""
        return self.service.wait_for_report("probe", timeout=30, count=program.probes_before + 1, program=program)


