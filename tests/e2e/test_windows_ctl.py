"""tilvo_window_ctl against the real program, read back through the window manager."""

import unittest

from harness import active_window_id, frame_extents, screen_size, wait_until
from window_driver import DrivenProgramTest

UNKNOWN_OP = "tilvo_window_ctl: unknown op"


class WindowControl(DrivenProgramTest):
    def ctl(self, **args):
        return self.driver.call("main", "tilvo_window_ctl", args)

    def look(self):
        return self.program.window(self.main.id)

    def wait_for(self, condition, what):
        return wait_until(lambda: (lambda w: w if condition(w) else None)(self.look()), 10,
                          what + "\n" + self.program.describe())

    def test_size_defaults_clamps_and_centres(self):
        battle = self.open_battle_window()
        # Let it settle at its first size before measuring moves.
        wait_until(lambda: (lambda x: (x.width, x.height) == (1280, 800))(self.program.window(battle.id)),
                   10, "the new window at 1280 x 800")
        screen_w, screen_h = screen_size()
        cases = [
            ({"width": 1000, "height": 700}, (1000, 700)),
            ({}, (1280, 800)),
            ({"width": 100}, (320, 800)),
            ({"height": 0}, (1280, 240)),
            ({"width": 321.4, "height": 239}, (321, 240)),
            ({"width": 5000, "height": 5000}, (5000, 4320)),
            ({"width": 10000, "height": 100}, (7680, 240)),
        ]
        for args, (w, h) in cases:
            with self.subTest(args=args):
                self.assertEqual(self.driver.call("battle", "tilvo_window_ctl", {"op": "size", **args}),
                                 {"ok": True, "value": None})
                window = wait_until(
                    lambda: (lambda x: x if (x.width, x.height) == (w, h) else None)(self.program.window(battle.id)),
                    10, f"size {args} -> {w} x {h}\n" + self.program.describe())
                if w > screen_w or h > screen_h:
                    continue  # larger than the screen: where it lands is the window manager's call
                left, right, top, bottom = frame_extents(window) or (0, 0, 0, 0)
                # Centred: the frame's middle on the screen's middle (rounding allowed).
                outer_x, outer_y = window.x - left, window.y - top
                self.assertLessEqual(abs(outer_x + (w + left + right) / 2 - screen_w / 2), 2, window)
                self.assertLessEqual(abs(outer_y + (h + top + bottom) / 2 - screen_h / 2), 2, window)

    def test_size_of_the_maximized_main_window(self):
        self.assertEqual(self.ctl(op="size"), {"ok": True, "value": None})
        self.wait_for(lambda w: not w.maximized and (w.width, w.height) == (1280, 800),
                      "the main window restored at 1280 x 800")

    def test_size_leaves_fullscreen(self):
        self.assertTrue(self.ctl(op="fullscreen")["ok"])
        self.wait_for(lambda w: "FULLSCREEN" in w.states, "full screen")
        self.assertTrue(self.ctl(op="size", width=900, height=600)["ok"])
        self.wait_for(lambda w: "FULLSCREEN" not in w.states and not w.maximized
                      and (w.width, w.height) == (900, 600), "900 x 600, not full screen")

    def test_unknown_ops_change_nothing(self):
        for op in ["Size", "SIZE", "minimize", "unmaximize", ""]:
            with self.subTest(op=op):
                self.assertEqual(self.ctl(op=op), {"ok": False, "error": UNKNOWN_OP})
        self.assertTrue(self.look().maximized)

    def test_ill_typed_width_refuses_close(self):
        result = self.ctl(op="close", width="wide")
        self.assertFalse(result["ok"])
        self.assertIn("width", result["error"])
        self.assertIn("tilvo_window_ctl", result["error"])
        missing = self.driver.call("main", "tilvo_window_ctl", {})
        self.assertFalse(missing["ok"])
        self.assertIn("op", missing["error"])
        self.assertTrue(self.program.running())
        self.assertTrue(self.look().mapped)
        # The same call with a number closes the last window, which ends the program with 0.
        self.driver.send("main", "tilvo_window_ctl", {"op": "close", "width": 10})
        self.assertEqual(self.program.wait(20), 0, self.program.describe())

    def test_frame_maximize_fullscreen_read_back(self):
        self.assertTrue(self.ctl(op="size")["ok"])
        self.wait_for(lambda w: not w.maximized, "restored")
        self.assertTrue(self.ctl(op="frameless")["ok"])
        self.wait_for(lambda w: frame_extents(w) == (0, 0, 0, 0), "no frame")
        self.assertTrue(self.ctl(op="framed")["ok"])
        self.wait_for(lambda w: (frame_extents(w) or (0,))[0:4] != (0, 0, 0, 0), "a frame again")
        self.assertTrue(self.ctl(op="maximize")["ok"])
        self.wait_for(lambda w: w.maximized, "maximized")
        self.assertTrue(self.ctl(op="fullscreen")["ok"])
        self.wait_for(lambda w: "FULLSCREEN" in w.states, "full screen")

    def test_front_activates_the_calling_window(self):
        battle = self.open_battle_window()
        wait_until(lambda: active_window_id() == battle.id, 10, "the new window active")
        self.assertTrue(self.ctl(op="front")["ok"])
        wait_until(lambda: active_window_id() == self.main.id, 10, "the main window active again")
        # And the further window's own page brings itself back.
        self.assertTrue(self.driver.call("battle", "tilvo_window_ctl", {"op": "front"})["ok"])
        wait_until(lambda: active_window_id() == battle.id, 10, "the further window active again")


if __name__ == "__main__":
    unittest.main()
