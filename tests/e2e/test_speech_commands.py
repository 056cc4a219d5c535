"""The speech commands from a page, with stand-in `which` and `spd-say` that record their
argument lists."""

import json
import unittest

from commands_common import CommandsTestCase
from harness import wait_until


class SpeechCommands(CommandsTestCase):
    def test_speak_stop_and_available_with_an_engine(self):
        self.fakes.recorder("which")
        self.fakes.recorder("spd-say")
        program = self.run_page("""
var r = {};
r.available = await inv('tts_available');
r.speak = await inv('tts_speak', {text: '-C do not cancel', lang: 'fa-IR', rate: 1.5});
r.blank = await inv('tts_speak', {text: ' \\u00a0\\t\\n', lang: 'en'});
r.defaults = await inv('tts_speak', {text: 'hi', lang: null, rate: null});
r.huge = await inv('tts_speak', {text: 'huge', rate: 1e39});  // +inf in single precision
r.nulText = await inv('tts_speak', {text: 'a\\u0000b'});  // no argument can carry a NUL
r.nulLang = await inv('tts_speak', {text: 'hi', lang: 'f\\u0000a-IR'});
r.stop = await inv('tts_stop');
r.rateText = await inv('tts_speak', {text: 'hi', rate: '1.5'});
r.noText = await inv('tts_speak', {});
await tilvoReport('speech', r);
""")
        r = self.report(program, "speech")
        self.assertEqual(r["available"], {"ok": True, "value": True})
        for key in ("speak", "blank", "defaults", "huge", "stop"):
            self.assertEqual(r[key], {"ok": True, "value": None}, key)
        for key in ("nulText", "nulLang"):
            self.assertEqual(r[key], {"ok": False, "error": "Invalid argument (os error 22)"}, key)
        self.assertFalse(r["rateText"]["ok"])
        self.assertIn("rate", r["rateText"]["error"])
        self.assertFalse(r["noText"]["ok"])
        self.assertIn("text", r["noText"]["error"])
        calls = self.fakes.wait_calls(15)
        which, cancel = ["which", "spd-say"], ["spd-say", "-C"]
        # The detached speaking calls may log after the calls that follow them.
        self.assertEqual(calls[0], which)  # tts_available
        spoken = [c for c in calls if len(c) > 2 and c[0] == "spd-say"]
        self.assertCountEqual(spoken, [
            ["spd-say", "-r", "50", "-l", "fa", "--", "-C do not cancel"],
            ["spd-say", "-r", "0", "--", "hi"],
            ["spd-say", "-r", "100", "--", "huge"],
        ])
        rest = [c for c in calls[1:] if c not in spoken]
        self.assertEqual(rest, [which, cancel,  # speak
                                which,  # blank: nothing run
                                which, cancel,  # defaults
                                which, cancel,  # huge
                                which, which,  # the NULs: nothing run after the probe
                                which, cancel])  # stop; the refused calls run nothing

    def test_without_an_engine_and_the_cached_answer(self):
        self.fakes.recorder("which", code=1)
        self.fakes.recorder("spd-say")
        program = self.run_page("""
var r = {};
r.first = await inv('tts_available');
r.speak = await inv('tts_speak', {text: ''});
r.stop = await inv('tts_stop');
await tilvoReport('none', r);
for (var i = 0; i < 500; i++) {
  var go = await fetch('/go').then(function (x) { return x.status; });
  if (go === 200) break;
  await sleep(20);
}
r.later = await inv('tts_available');
r.speakLater = await inv('tts_speak', {text: 'now'});
await tilvoReport('later', r);
""")
        r = self.report(program, "none")
        self.assertEqual(r["first"], {"ok": True, "value": False})
        self.assertEqual(r["speak"], {"ok": False, "error": "no tts backend"})
        self.assertEqual(r["stop"], {"ok": True, "value": None})
        self.fakes.recorder("which", code=0)  # an engine installed while the program runs
        self.service.page("/go", "go")
        r = self.report(program, "later")
        self.assertEqual(r["later"], {"ok": True, "value": False})  # the cache holds
        self.assertEqual(r["speakLater"], {"ok": True, "value": None})  # speak probes again
        spoken = self.fakes.wait_calls(6)
        self.assertIn(["spd-say", "-r", "0", "--", "now"], spoken)
        self.assertNotIn(["spd-say", "-C"], spoken[:3])

    def test_lone_surrogates_are_spoken_as_the_replacement_character(self):
        # Through the command and through the bridge, which cuts text at 400 UTF-16 code units
        # and so can split an emoji in two.
        self.fakes.recorder("spd-say")
        cases = [  # (text the page sends, what the engine is given)
            ("a\\ud800b", "a\ufffdb"),
            ("\\udc00 low first", "\ufffd low first"),
            ("pair \\ud83d\\ude00 kept", "pair \U0001F600 kept"),
        ]
        cut = "x" * 399 + "\U0001F600"
        program = self.run_page("""
var r = [];
for (var t of TEXTS) r.push(await inv('tts_speak', {text: t, lang: 'en'}));
window.postMessage({type: 'tilvo.tts.speak', text: CUT, lang: 'en'}, '*');
await tilvoReport('spoken', r);
""".replace("TEXTS", "[" + ", ".join(f"'{t}'" for t, _ in cases) + "]").replace("CUT", json.dumps(cut)))
        self.assertEqual(self.report(program, "spoken"), [{"ok": True, "value": None}] * len(cases))
        expected = [spoken for _, spoken in cases] + ["x" * 399 + "\ufffd"]
        texts = wait_until(lambda: set(expected) <= set(t := self.spoken_texts()) and t, 10, "every text spoken")
        self.assertCountEqual(texts, expected, program.describe())

    def spoken_texts(self):
        return [c[-1] for c in self.fakes.calls() if c[0] == "spd-say" and c[1:] != ["-C"]]


if __name__ == "__main__":
    unittest.main()
