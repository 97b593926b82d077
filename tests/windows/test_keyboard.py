"""The keyboard under Wine, real keys through XTEST: the focus starts on the list; Tab and Shift+Tab
cycle list, Button1, Button2; Space and Enter click the focused button; Enter in the list does
nothing; type-ahead in the list (keys less than 500 ms apart make a prefix, case ignored, the first
line that starts with it is selected; Backspace takes back the last key; an empty prefix selects the
first line; a pause starts a new prefix)."""

import time
import unittest

import wine

CYCLE = ["ListBox1", "Button1", "Button2"]


class Keyboard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine.skip_unless_built()
        cls.modes = len(wine.probe()["lines"])

    def setUp(self):
        self.program = wine.Program()
        self.addCleanup(self.program.__exit__)
        state = self.program.shown()
        # Without a window manager the X server gives the keys to the window under the pointer.
        self.program.hover(2, 2, state)

    def focus_is(self, name):
        return self.program.wait(lambda s: wine.focused(s) == name, f"the focus on {name}")

    def list_from_the_keyboard(self):
        """A listing by Space on Button1, and the focus back on the list, all from the keyboard."""
        self.focus_is("ListBox1")
        self.program.key("Tab")
        self.focus_is("Button1")
        self.program.key("space")
        self.program.wait(lambda s: s["form"]["list"]["count"] == self.modes, "the listing")
        self.program.key("shift+Tab")
        self.focus_is("ListBox1")

    def test_focus_starts_on_the_list_and_tab_cycles(self):
        self.focus_is("ListBox1")
        for name in CYCLE[1:] + CYCLE[:1]:
            self.program.key("Tab")
            self.focus_is(name)
        for name in reversed(CYCLE):
            self.program.key("shift+Tab")
            self.focus_is(name)
        self.assertEqual(self.program.close(), 0)

    def test_space_and_enter_click_the_focused_button(self):
        self.focus_is("ListBox1")
        self.program.key("Tab")
        self.focus_is("Button1")
        for n, key in enumerate(("space", "Return"), 1):
            with self.subTest(key):
                self.program.key(key)
                state = self.program.wait(lambda s: s["form"]["list"]["count"] >= n * self.modes, f"listing {n}")
                self.assertEqual(state["form"]["list"]["count"], n * self.modes)
        self.assertEqual(self.program.close(), 0)

    def test_enter_in_the_list_does_nothing(self):
        self.list_from_the_keyboard()
        self.program.key("Down", "Down")
        before = self.program.wait(lambda s: s["form"]["list"]["selected"] == 1, "line 1 selected")
        settings = wine.probe()
        # Enter, then a key whose effect shows once Enter has been handled before it.
        self.program.key("Return", "Down")
        after = self.program.wait(lambda s: s["form"]["list"]["selected"] == 2, "line 2 selected")
        self.assertEqual(after["form"]["list"]["count"], before["form"]["list"]["count"], "no listing")
        self.assertEqual(wine.focused(after), "ListBox1")
        self.assertEqual(after["message_boxes"], [])
        now = wine.probe()
        self.assertEqual((now["current"], now["registry"]), (settings["current"], settings["registry"]),
                         "no mode set")
        self.assertEqual(self.program.close(), 0)

    def test_type_ahead(self):
        self.list_from_the_keyboard()
        select = lambda index, what: self.program.wait(lambda s: s["form"]["list"]["selected"] == index, what)
        last = self.modes - 1
        self.program.type(f" mode:{last}")
        select(last, f"line {last} by its prefix, case ignored")
        self.program.key("BackSpace")
        select(int(str(last)[:-1]), "Backspace: the line of the shorter prefix")
        # A prefix no line starts with, taken back: the empty prefix selects the first line.
        self.program.key("Home", "Down", "Down", "Down")
        select(3, "line 3")
        time.sleep(0.7)
        self.program.type("x")
        self.program.key("BackSpace")
        select(0, "an empty prefix: the first line")
        # A pause of more than 500 ms starts a new prefix.
        self.program.type(" MODE:2")
        select(2, "line 2")
        time.sleep(0.7)
        self.program.type(" Mode:3")
        select(3, "after a pause, a new prefix: line 3")
        self.assertEqual(self.program.close(), 0)


if __name__ == "__main__":
    unittest.main()
