"""Switching under Wine, with real input: a line chosen with the keyboard and a click of
"Установить режим" switch the X server (RandR shows the mode) and record the mode as the registry
setting, at 32 and at 16 bits per pixel; with no line selected the current mode (one another program
set without recording it) is set again and becomes the registry setting; after a second listing, the
last line (past the modes' count) leaves the program running and the screen in one of Wine's modes."""

import unittest

import wine


def choose_line(program, index):
    """Selects line `index` of the list from the keyboard: a click on the list's first line, then
    Down as often as needed (Home first: the click may land on any line of a scrolled list)."""
    state = program.state()
    left, top, right, _ = wine.child(state, "ListBox1")["rect"]
    program.click_at((left + right) // 2, top + 6, state)
    program.wait(lambda s: wine.focused(s) == "ListBox1", "the list to have the focus")
    program.key("Home", *["Down"] * index)
    return program.wait(lambda s: s["form"]["list"]["selected"] == index, f"line {index} to be selected")


def probe_if(condition):
    """Wine's settings when condition holds of them, else None."""
    p = wine.probe()
    return p if condition(p) else None


def recorded(width, height, hz):
    """Wine's settings once its registry setting is that mode. Wine 10 takes a recorded switch in
    after the call has returned: for a moment its registry setting may read as none, or as the last
    one."""
    return wine.wait_until(lambda: probe_if(lambda p: p["registry"] is not None and (
        p["registry"]["width"], p["registry"]["height"], p["registry"]["hz"]) == (width, height, hz)),
        f"the registry setting to be {width}x{height} at {hz} Hz")


class Switching(unittest.TestCase):
    def setUp(self):
        wine.skip_unless_built()
        self.listed = wine.probe()
        # Back to the mode the test began in, through Wine and recording nothing, like every switch
        # here: a switch of the X server from outside reaches Wine only later, and while Wine takes it
        # in its settings may read as none (seen under load with Wine 10).
        current = self.listed["current"]
        self.home = next((wine.parse_line(line)[0] for line in self.listed["lines"]
                          if wine.parse_line(line)[1:] == (current["width"], current["height"], current["bits"],
                                                           current["hz"])), None)
        self.assertIsNotNone(self.home, f"no line of Wine's is its current mode {current}")
        self.addCleanup(self.back_home)

    def back_home(self):
        result = wine.reader("set", self.home, "temporary")
        self.assertEqual(result["result"], 0, result)

    def listed_program(self, presses=1):
        program = wine.Program()
        self.addCleanup(program.__exit__)
        state = program.shown()
        count = len(self.listed["lines"])
        for n in range(1, presses + 1):
            program.click("Button1", state)
            state = program.wait(lambda s: s["form"]["list"]["count"] >= n * count, f"listing {n}")
        return program

    def target(self, bits):
        """A line of Wine's at `bits` bits per pixel whose size is not the current one, and that still
        holds the whole window (at 279,0, 290x333) on the screen."""
        current = self.listed["current"]
        for line in self.listed["lines"]:
            number, width, height, b, hz = wine.parse_line(line)
            if (b == bits and (width, height) != (current["width"], current["height"]) and 800 <= width <= 1280
                    and height >= 600):
                return number, width, height, b, hz
        self.fail(f"Wine lists no {bits}-bit mode of another size: {self.listed['lines']}")

    def test_chosen_line_switches_and_is_recorded(self):
        for bits in (32, 16):
            with self.subTest(bits=bits):
                number, width, height, b, hz = self.target(bits)
                program = self.listed_program()
                choose_line(program, number)
                program.click("Button2")
                wine.wait_until(lambda: wine.xrandr_current()[:2] == (width, height),
                                f"the X server to show {width}x{height}")
                self.assertLessEqual(abs(wine.xrandr_current()[2] - hz), 1, "the X server's rate is the line's")
                after = recorded(width, height, hz)
                # The depth recorded is Wine's choice (Wine 8 keeps the line's, Wine 10 the server's):
                # the same as when the same mode is set by another program of this Wine.
                self.back_home()
                reference = wine.reader("set", number)
                self.assertEqual(reference["result"], 0, reference)
                self.assertEqual(after["registry"], recorded(width, height, hz)["registry"])
                program.state()  # still answering
                self.assertEqual(program.close(), 0)
                self.back_home()

    def test_no_selection_sets_the_current_mode_again(self):
        # Another program switches the mode and records nothing: Wine's current setting is that mode,
        # its registry setting is not, until the program sets the current mode again. (Switched by a
        # program of this Wine, which answers once Wine has it: a switch of the X server from outside
        # reaches Wine only later, and on a busy machine Wine 10 once still showed the old mode 60 s
        # after xrandr had set the new one.)
        number, width, height, _, _ = self.target(32)
        before = wine.reader("set", number, "temporary")
        self.assertEqual(before["result"], 0, before)
        self.assertEqual((before["current"]["width"], before["current"]["height"]), (width, height))
        self.assertNotEqual(before["registry"], before["current"], "the registry still holds the old mode")
        self.assertEqual(wine.xrandr_current()[:2], (width, height))
        program = self.listed_program()
        state = program.state()
        self.assertEqual(state["form"]["list"]["selected"], -1)
        program.click("Button2", state)
        after = wine.wait_until(lambda: probe_if(lambda p: p["registry"] == before["current"]),
                                "the registry setting to become the current mode")
        self.assertEqual(after["current"], before["current"], "the mode stays")
        self.assertEqual(wine.xrandr_current()[:2], (width, height))
        self.assertEqual(program.close(), 0)

    def test_last_line_after_a_second_listing(self):
        program = self.listed_program(presses=2)
        total = 2 * len(self.listed["lines"])
        choose_line(program, 0)
        program.key("End")
        program.wait(lambda s: s["form"]["list"]["selected"] == total - 1, "the last line to be selected")
        program.click("Button2")
        number, width, height, _, _ = wine.parse_line(self.listed["lines"][-1])
        wine.wait_until(lambda: wine.xrandr_current()[:2] == (width, height),
                        f"the X server to show the last line's mode {width}x{height}")
        state = program.state()  # still running and answering
        self.assertEqual(state["form"]["list"]["count"], total)
        sizes = {wine.parse_line(line)[1:3] for line in self.listed["lines"]}
        self.assertIn(wine.xrandr_current()[:2], sizes, "the screen is in one of Wine's modes")
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
