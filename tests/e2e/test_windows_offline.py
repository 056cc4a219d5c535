"""The main window's offline page against the real program: shown for failed loads with the
web error status, laid out as the program writes it, retrying the start address every 10 s and
at the button; never for cancelled loads or in further windows."""

import os
import signal
import threading
import unittest

from harness import PANEL_ADDRESS, FakeService, PageInspector, Program, html_reply, locale_env, wait_until
from window_driver import Driver, driven_page

TITLE = "Velmiran"  # the English-language title
ENV = {"TILVO_SHARED_SIGNIN": "0", **locale_env("en_US.UTF-8")}
CODE_PREFIX = "\u06a9\u062f\u0650 \u062e\u0637\u0627 \u00b7 error "

# Everything a test reads from the offline page's document in one evaluation.
READ_PAGE = """(() => {
  const rules = Array.from(document.styleSheets[0].cssRules).map(r => r.selectorText);
  const main = document.querySelector('body > main');
  return {
    title: document.title,
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    charset: document.characterSet,
    viewport: document.querySelector('meta[name=viewport]').content,
    rules: rules,
    children: Array.from(main.children).map(e => e.tagName.toLowerCase()),
    emojiStyle: main.children[0].getAttribute('style'),
    emoji: main.children[0].textContent,
    h1: document.querySelector('h1').textContent,
    persian: main.children[2].textContent,
    english: document.querySelector('p.en').textContent,
    button: document.getElementById('r').textContent,
    code: document.querySelector('small').textContent,
    retry: typeof U === 'string' ? U : null,
    afterMain: main.nextElementSibling && main.nextElementSibling.tagName.toLowerCase(),
  };
})()"""


class OfflinePage(unittest.TestCase):
    def serve(self):
        """The fake service with a driven panel page, started now or after the program."""
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.driver = Driver(self.service)
        self.service.page("/app/yq-korvane", driven_page())

    def start(self, args=(), service=True):
        if service:
            self.serve()
            self.service.page("/w/other", driven_page())
        self.program = Program(args=args, env=ENV, inspect=True).start()
        self.addCleanup(self.program.stop)

    def wait_for_offline_page(self):
        page = self.program.wait_for_page(lambda p: p.title == TITLE and p.url == "about:blank", 30,
                                          "the offline page")
        inspector = PageInspector(self.program.inspector_port)
        self.addCleanup(inspector.close)
        return page, inspector

    def test_unresolvable_host_shows_the_page_then_retry_returns(self):
        self.start()
        self.service.wait_for_report("loaded-main", timeout=30)
        self.driver.run_script("main", "location.href = 'https://nothere.invalid/x'")
        _, inspector = self.wait_for_offline_page()
        page = inspector.evaluate(READ_PAGE)
        self.assertEqual(page, {
            "title": TITLE, "lang": "fa", "dir": "rtl", "charset": "UTF-8",
            "viewport": "width=device-width,initial-scale=1",
            "rules": ["html, body", "main", "h1", "p", ".en", "button", "small"],
            "children": ["div", "h1", "p", "p", "button", "small"],
            "emojiStyle": "font-size:44px", "emoji": "\U0001F4E1", "h1": TITLE,
            "persian": "\u0628\u0647 \u06a9\u0627\u0631\u0633\u0627\u0632\u0650 \u062a\u06cc\u0644\u0648\u0648 "
                       "\u062f\u0633\u062a\u0631\u0633\u06cc \u0646\u06cc\u0633\u062a. \u067e\u06cc\u0648\u0646\u062f\u0650 "
                       "\u0627\u06cc\u0646\u062a\u0631\u0646\u062a \u0631\u0627 \u0628\u0631\u0631\u0633\u06cc "
                       "\u06a9\u0646\u06cc\u062f\u061b \u0647\u0631 \u062f\u0647 \u062b\u0627\u0646\u06cc\u0647 "
                       "\u062e\u0648\u062f\u0645\u0627\u0646 \u062f\u0648\u0628\u0627\u0631\u0647 "
                       "\u0645\u06cc\u200c\u06a9\u0648\u0634\u06cc\u0645.",
            "english": "The Tilvo server cannot be reached. Check the internet connection \u2014 we retry every 10 seconds.",
            "button": "\u062f\u0648\u0628\u0627\u0631\u0647 \u0628\u06a9\u0648\u0634 \u00b7 Retry",
            "code": CODE_PREFIX + "13",
            # The start address, not the address that failed.
            "retry": PANEL_ADDRESS, "afterMain": "script",
        })
        # The timer takes the window back to the start address.
        again = self.service.wait_for_report("loaded-main", timeout=30, count=2)
        self.assertEqual(again["href"], PANEL_ADDRESS)

    def test_refused_then_service_back_retries_the_exact_address(self):
        start = PANEL_ADDRESS + "&t=a%26b&x=1&y=&"
        self.start(args=[start], service=False)
        _, inspector = self.wait_for_offline_page()
        self.assertEqual(inspector.evaluate("[document.querySelector('small').textContent, U]"),
                         [CODE_PREFIX + "6", start])
        self.serve()
        loaded = self.service.wait_for_report("loaded-main", timeout=40)
        self.assertEqual(loaded["href"], start)
        request = self.service.requests("/app/yq-korvane")[0]
        self.assertEqual(request.target, "/app/yq-korvane?standalone=1&sv=1.0.0.14&t=a%26b&x=1&y=&")

    def test_killed_web_process_brings_the_offline_page_back_and_its_retry_goes_on(self):
        self.start(service=False)
        self.wait_for_offline_page()
        for pid in self.program.web_process_pids():
            os.kill(pid, signal.SIGKILL)
        self.program.wait_for_output(r'^window "main": its web process crashed', timeout=10)
        # The offline page comes back with its timer, which alone can bring the panel.
        self.serve()
        loaded = self.service.wait_for_report("loaded-main", timeout=40)
        self.assertEqual(loaded["href"], PANEL_ADDRESS)

    def test_button_retries_at_once(self):
        self.start(service=False)
        _, inspector = self.wait_for_offline_page()
        self.serve()
        # With the page's timers cleared only the button can bring the panel back.
        inspector.evaluate("for (let i = 0; i < 10000; i++) clearInterval(i); 0")
        self.assertEqual(self.program.pages()[0].title, TITLE)
        inspector.evaluate("document.getElementById('r').click(); 0")
        loaded = self.service.wait_for_report("loaded-main", timeout=20)
        self.assertEqual(loaded["href"], PANEL_ADDRESS)

    def test_cancelled_navigation_changes_nothing(self):
        self.start()
        release = threading.Event()
        self.addCleanup(release.set)

        def slow(_request):
            release.wait(10)
            return html_reply("<p>slow</p>")

        self.service.route("GET", "/w/slow", slow)
        self.service.wait_for_report("loaded-main", timeout=30)
        # The slow load is still waiting for its answer when the next one replaces it.
        self.driver.run_script("main", "location.href = '/w/slow'; "
                               "setTimeout(() => { location.href = '/w/other?ch=after'; }, 500)")
        self.service.wait_for_request("/w/slow", timeout=20)
        self.service.wait_for_report("loaded-after", timeout=20)
        release.set()
        # Still the page that replaced it, which still answers.
        self.assertEqual(self.driver.call("after", "tilvo_window_ctl", {"op": "no-such"}),
                         {"ok": False, "error": "tilvo_window_ctl: unknown op"})
        self.assertEqual([p.title for p in self.program.pages()], ["driven"])

    def test_further_window_keeps_the_webviews_own_error_page(self):
        self.start()
        self.service.wait_for_report("loaded-main", timeout=30)
        self.assertEqual(self.driver.call("main", "tilvo_open_window", {
            "url": "https://app.tilvo.example:4444/w/other", "label": "tilvo-battle-e"}),
            {"ok": True, "value": None})
        wait_until(lambda: len(self.program.pages()) == 2, 20, "the further window's page")
        inspector = PageInspector(self.program.inspector_port, 1)
        self.addCleanup(inspector.close)
        page = wait_until(lambda: inspector.evaluate(
            "document.body && document.body.innerText ? [document.title, document.body.innerText, "
            "document.getElementById('r') === null] : null"), 20, "the webview's error page")
        title, text, no_button = page
        self.assertNotEqual(title, TITLE)
        self.assertTrue(no_button, text)
        self.assertNotIn("Tilvo server", text)
        self.assertIn("refused", text.lower())
        # The main window keeps its panel.
        self.assertEqual(self.program.pages()[0].title, "driven")


if __name__ == "__main__":
    unittest.main()
