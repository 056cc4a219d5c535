"""The shell's page script in the real webview: page globals, the speech bridge driven by
window messages (with a recording spd-say on PATH) and the launcher guard."""

import json
import time
import unittest

from harness import APP_HOST, MAKER_DOMAIN, PANEL_ADDRESS, REPORT_SCRIPT, FakePrograms, FakeService, Program, wait_until

PANEL_PATH = "/app/yq-korvane"


def page(script: str, body: str = "") -> str:
    return ("<!doctype html><meta charset=utf-8><title>t</title><script>" + REPORT_SCRIPT + script +
            "</script>" + body)


def fake_speech_engine() -> tuple[dict, FakePrograms]:
    """A PATH entry with an spd-say that records its argument lists."""
    engine = FakePrograms()
    engine.recorder("spd-say")
    return engine.env(), engine


def engine_calls(engine: FakePrograms) -> list[list[str]]:
    return [call[1:] for call in engine.calls()]


def spoken(engine: FakePrograms) -> list[list[str]]:
    """The speaking calls (every call but the cancel command)."""
    return [args for args in engine_calls(engine) if args != ["-C"]]


# Posts a message to this window and waits a little, so that replies stay in order.
SPEECH_HELPERS = """
function say(msg) { window.postMessage(msg, '*'); }
function pause(ms) { return new Promise(r => setTimeout(r, ms)); }
function pong() {
  return new Promise(resolve => {
    const t = setTimeout(() => { removeEventListener('message', on); resolve(false); }, 3000);
    function on(ev) {
      if (ev.data && ev.data.type === 'tilvo.tts.pong') {
        clearTimeout(t); removeEventListener('message', on); resolve(true);
      }
    }
    addEventListener('message', on);
  });
}
"""


class PageGlobals(unittest.TestCase):
    def test_globals_exist_before_the_pages_first_script_and_quote_back_exactly(self):
        # An accepted command-line address with characters the literal must escape.
        address = f"https://{APP_HOST}{PANEL_PATH}?standalone=1&q=\"it's\"\\x"
        with FakeService() as service:
            service.page(PANEL_PATH, page("""tilvoReport('globals', {
                panel: window.__TL_PANEL_URL, boot: window.__TL_BOOT_LANG,
                desktop: window.__TILVO_DESKTOP__, bridge: window.__TILVO_DESKTOP_BRIDGE_INSTALLED__,
                guard: window.__TL_SCOPE_GUARD__, scope: typeof window.__tlScopeTarget});"""))
            with Program(args=[address]) as program:
                seen = service.wait_for_report("globals", timeout=30)
        self.assertEqual(seen, {"panel": address, "boot": "", "desktop": True, "bridge": True,
                                "guard": True, "scope": "function"}, program.describe())


# The bridge's trust rule, seen from frames of these hosts inside the panel: (host, heard).
TRUST_CASES = [
    (f"sub.{APP_HOST}", True),  # a sub-domain of the maker's domain
    (MAKER_DOMAIN, True),  # the maker's domain itself
    (f"evil{MAKER_DOMAIN}", False),  # ends with the domain's text, but not after a "."
    ("localhost", True),
    ("127.0.0.1", True),
]


class SpeechBridge(unittest.TestCase):
    def setUp(self):
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)
        self.env, self.engine = fake_speech_engine()

    def run_page(self, script: str, report: str, body: str = "") -> object:
        self.service.page(PANEL_PATH, page(SPEECH_HELPERS + script, body))
        # Kept running until the test ends: the engine's calls may come after the report.
        self.program = Program(env=self.env).start()
        self.addCleanup(self.program.stop)
        return self.service.wait_for_report(report, timeout=30, program=self.program)

    def test_speak_messages_are_cut_trimmed_and_given_defaults(self):
        long_text = " " + "x" * 399 + "y" * 100
        self.run_page("""(async () => {
            const first = pong(); say({type: 'tilvo.tts.ping'}); await first;   // probe done
            for (const m of MESSAGES) { say(m); await pause(150); }
            tilvoReport('done', true);
        })();""".replace("MESSAGES", json.dumps([
            {"type": "tilvo.tts.speak", "text": long_text},
            {"type": "tilvo.tts.speak", "text": "two", "lang": "", "rate": 2},
            {"type": "tilvo.tts.speak", "text": "three", "lang": "en-US", "rate": 0},
            {"type": "tilvo.tts.speak", "text": "four", "rate": 2.5},
            {"type": "tilvo.tts.speak", "text": "five", "rate": -1},
            {"type": "tilvo.tts.speak", "text": "six", "rate": "1.5"},
            {"type": "tilvo.tts.speak", "text": "   \n\t "},
            {"type": "tilvo.tts.speak", "text": 5},
            {"type": "tilvo.tts.speak"},
            {"type": "tilvo.tts.speakx", "text": "never"},
            {"type": "tilvo.tts.speak", "text": "seven", "rate": 1.5},
        ])), "done")
        calls = wait_until(lambda: (c := spoken(self.engine)) and c[-1][-1] == "seven" and c, 10,
                           "the last speak call")
        self.assertEqual([args[-1] for args in calls], ["x" * 399, "two", "three", "four", "five", "six", "seven"],
                         self.program.describe())
        rate = [args[args.index("-r") + 1] for args in calls]
        self.assertEqual(rate, ["0", "100", "0", "0", "0", "0", "50"])
        lang = [args[args.index("-l") + 1] for args in calls]
        self.assertEqual(lang, ["fa", "", "en", "fa", "fa", "fa", "fa"])

    def test_only_trusted_origins_are_heard(self):
        # Each frame of the table says "from-" + its host name, then tells the panel it posted.
        frame = page("parent.postMessage({type: 'tilvo.tts.speak', text: 'from-' + location.hostname}, '*');"
                     "parent.postMessage({type: 'frame-posted'}, '*');")
        for host, _ in TRUST_CASES:
            self.service.page("/frame", frame, host=host)
        frames = [f"https://{host}/frame" for host, _ in TRUST_CASES]
        opaque = ("<iframe sandbox='allow-scripts' srcdoc=\"<script>parent.postMessage("
                  "{type: 'tilvo.tts.speak', text: 'from-opaque'}, '*');"
                  "parent.postMessage({type: 'frame-posted'}, '*');</script>\"></iframe>")
        done = self.run_page("""const posted = [];
          addEventListener('message', ev => {
            if (ev.data && ev.data.type === 'frame-posted') posted.push(ev.origin);
          });
          addEventListener('load', async () => {
            const first = pong(); say({type: 'tilvo.tts.ping'}); await first;
            for (const src of FRAMES) {
              const frame = document.createElement('iframe'); frame.src = src;
              document.body.appendChild(frame);
            }
            document.body.insertAdjacentHTML('beforeend', OPAQUE);
            // Every frame's speak message has been handled before the page's own.
            for (let i = 0; i < 100 && posted.length < FRAMES.length + 1; i++) await pause(100);
            say({type: 'tilvo.tts.speak', text: 'from-self'});
            tilvoReport('done', posted.sort());
        });""".replace("FRAMES", json.dumps(frames)).replace("OPAQUE", json.dumps(opaque).replace("</", "<\\/")),
            "done", body="<body>")
        # Each frame loaded and posted, the sandboxed one from its opaque origin.
        self.assertEqual(done, sorted(["null"] + [f"https://{host}" for host, _ in TRUST_CASES]),
                         self.program.describe())
        heard = ["from-self"] + [f"from-{host}" for host, trusted in TRUST_CASES if trusted]
        texts = wait_until(lambda: (t := [a[-1] for a in spoken(self.engine)]) and set(heard) <= set(t) and t,
                           10, "the speak calls of the page and of the trusted frames")
        self.assertCountEqual(texts, heard, self.program.describe())
        # A message heard runs the cancel before its speak call, and the page's own message was
        # the last: so every message heard has left its cancel by now.
        self.assertEqual(engine_calls(self.engine).count(["-C"]), len(heard))

    def test_ping_during_the_first_probe_is_dropped_and_later_pings_answered(self):
        result = self.run_page("""(async () => {
            const early = pong();
            say({type: 'tilvo.tts.speak', text: 'first'});
            say({type: 'tilvo.tts.ping'});   // the probe is still waiting
            const earlyPong = await early;
            const late = pong(); say({type: 'tilvo.tts.ping'});
            tilvoReport('pongs', {early: earlyPong, late: await late});
        })();""", "pongs")
        self.assertEqual(result, {"early": False, "late": True}, self.program.describe())

    def test_stop_needs_a_positive_probe_first(self):
        self.run_page("""(async () => {
            say({type: 'tilvo.tts.stop'});       // no probe yet: nothing may run
            await pause(1000);
            const p = pong(); say({type: 'tilvo.tts.ping'}); await p;
            say({type: 'tilvo.tts.stop'});
            say({type: 'tilvo.tts.speak', text: 'end'});   // marks the end of the engine's calls
            tilvoReport('stopped', true);
        })();""", "stopped")
        calls = wait_until(lambda: (c := engine_calls(self.engine)) and c[-1][-1] == "end" and c, 10,
                           "the closing speak call")
        # The cancel of the second stop, then the speak's own cancel: the first stop ran nothing.
        self.assertEqual(calls[:-1], [["-C"], ["-C"]], self.program.describe())


SCOPE_CASES = [
    # start, here, referrer, expected target (None: no target)
    (PANEL_ADDRESS, f"https://{APP_HOST}/", "", PANEL_ADDRESS),
    (PANEL_ADDRESS, f"https://{APP_HOST}/index.html", "", PANEL_ADDRESS),
    (PANEL_ADDRESS, f"https://{APP_HOST}/home", "", PANEL_ADDRESS),
    (PANEL_ADDRESS, f"https://{APP_HOST}/Home", "", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}{PANEL_PATH}/x", "", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}{PANEL_PATH}", "", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}{PANEL_PATH}-x", "", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}/?auth=1", "", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}/?ticket", "", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}/photos", f"https://{APP_HOST}/index.htm", PANEL_ADDRESS),
    (PANEL_ADDRESS, f"https://{APP_HOST}/photos", f"https://www.{APP_HOST}/", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}/photos", "not a url", None),
    (PANEL_ADDRESS, f"https://{APP_HOST}/photos", "", None),
    (PANEL_ADDRESS, f"https://other.{APP_HOST}/", "", None),
    (PANEL_ADDRESS, f"http://{APP_HOST}/", "", None),
    (f"https://{APP_HOST}/app/browser/x", f"https://{APP_HOST}/", "", None),
    (f"https://{APP_HOST}/apps/yq-korvane", f"https://{APP_HOST}/", "", None),
    (f"https://{APP_HOST}/app/", f"https://{APP_HOST}/", "", None),
    ("not a url", f"https://{APP_HOST}/", "", None),
]


class LauncherGuard(unittest.TestCase):
    def setUp(self):
        self.service = FakeService().start()
        self.addCleanup(self.service.stop)

    def test_scope_target_table_in_a_real_page(self):
        cases = [[s, h, r] for s, h, r, _ in SCOPE_CASES]
        self.service.page(PANEL_PATH, page(
            f"tilvoReport('targets', {json.dumps(cases)}.map(c => window.__tlScopeTarget(c[0], c[1], c[2])));"))
        with Program() as program:
            targets = self.service.wait_for_report("targets", timeout=30)
        expected = [e or "" for *_, e in SCOPE_CASES]
        for case, got, want in zip(SCOPE_CASES, targets, expected):
            self.assertEqual(got, want, f"{case}\n{program.describe()}")

    def test_launcher_page_sends_the_window_back_at_most_three_times(self):
        self.service.page(PANEL_PATH, page(
            "tilvoReport('panel', location.href).then(() => { location.href = '/'; });"))
        self.service.page("/", page(
            "addEventListener('load', () => setTimeout(() => tilvoReport('launcher', "
            "sessionStorage.getItem('tilvo.scope.bounce')), 500));"))
        with Program() as program:
            record = json.loads(self.service.wait_for_report("launcher", timeout=60))
            time.sleep(1.5)  # room for a wrong fifth landing on the panel
        panel = self.service.reports("panel")
        self.assertEqual(len(panel), 4, program.describe())
        self.assertEqual(panel, [PANEL_ADDRESS] * 4)
        self.assertEqual(list(record), ["n", "t"])
        self.assertEqual(record["n"], 3)

    def test_a_bounce_record_15_seconds_old_counts_from_zero_again(self):
        # The panel page seeds the record with three bounces, first 15 s old, then 14 s old.
        self.service.page(PANEL_PATH, page("""
            const step = Number(sessionStorage.getItem('test.step') || '0');
            sessionStorage.setItem('test.step', String(step + 1));
            tilvoReport('panel', {step, record: JSON.parse(sessionStorage.getItem('tilvo.scope.bounce'))})
              .then(() => {
                const age = [15000, 14000][step];
                if (age === undefined) return;
                sessionStorage.setItem('tilvo.scope.bounce', JSON.stringify({n: 3, t: Date.now() - age}));
                location.href = '/';
              });"""))
        self.service.page("/", page("addEventListener('load', () => setTimeout(() => tilvoReport('launcher', "
                                    "JSON.parse(sessionStorage.getItem('tilvo.scope.bounce')).n), 500));"))
        with Program() as program:
            stayed_with = self.service.wait_for_report("launcher", timeout=30)
            time.sleep(1)
        panel = self.service.reports("panel")
        self.assertEqual([p["step"] for p in panel], [0, 1], program.describe())
        self.assertEqual(panel[1]["record"]["n"], 1)  # the old record counted from 0
        self.assertEqual(stayed_with, 3)  # the young one kept the window on the launcher page

    def test_address_counter_when_the_stored_record_is_not_json(self):
        self.service.page(PANEL_PATH, page("""
            if (!new URL(location.href).searchParams.has('tlb')) {
              sessionStorage.setItem('tilvo.scope.bounce', 'not json');
              location.href = '/';
            } else {
              tilvoReport('panel', location.href).then(() => { location.href = '/?tlb=2'; });
            }"""))
        self.service.page("/", page("addEventListener('load', () => setTimeout(() => "
                                    "tilvoReport('launcher', location.href), 500));"))
        with Program() as program:
            back = self.service.wait_for_report("panel", timeout=30)
            stayed = self.service.wait_for_report("launcher", timeout=30)
        self.assertEqual(back, PANEL_ADDRESS + "&tlb=1", program.describe())
        self.assertEqual(stayed, f"https://{APP_HOST}/?tlb=2")

    def test_a_frame_on_the_launcher_page_is_left_alone(self):
        self.service.page(PANEL_PATH, page("tilvoReport('panel', location.href);", "<iframe src='/'></iframe>"))
        self.service.page("/", page("addEventListener('load', () => tilvoReport('framed', "
                                    "{href: location.href, top: window.top === window}));"))
        with Program() as program:
            framed = self.service.wait_for_report("framed", timeout=30)
            time.sleep(1.5)
        self.assertEqual(framed, {"href": f"https://{APP_HOST}/", "top": False}, program.describe())
        self.assertEqual(len(self.service.reports("panel")), 1)


if __name__ == "__main__":
    unittest.main()
