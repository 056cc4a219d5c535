"""The speech commands from a page, with stand-in `which` and `spd-say` that record their
argument lists."""

import unittest

from commands_common import CommandsTestCase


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


if __name__ == "__main__":
    unittest.main()
