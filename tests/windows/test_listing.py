"""The listing under Wine: a press of "Поддерживаемые режимы" (a real click) fills the list with
exactly the lines of Wine's own enumeration, read by the reader's independent probe; a second press
appends a full copy. Closing the window ends the program with exit code 0."""

import unittest

import wine


class Listing(unittest.TestCase):
    def setUp(self):
        wine.skip_unless_built()

    def test_two_presses(self):
        expected = wine.probe()["lines"]
        self.assertGreater(len(expected), 1, "Wine enumerates one mode only: is its 32-bit libXrandr there?")
        with wine.Program() as program:
            state = program.shown()
            self.assertEqual(wine.lines(state), [], "the list starts empty")
            program.click("Button1", state)
            state = program.wait(lambda s: s["form"]["list"]["count"] >= len(expected), "the first listing")
            self.assertEqual(wine.lines(state), expected)
            style = wine.child(state, "ListBox1")["style"]
            self.assertEqual((bool(style & wine.WS_VSCROLL), bool(style & wine.WS_HSCROLL)), (True, False),
                             "a full list has a vertical scroll bar and no horizontal one")
            program.click("Button1", state)
            state = program.wait(lambda s: s["form"]["list"]["count"] >= 2 * len(expected), "the second listing")
            self.assertEqual(wine.lines(state), expected + expected)
            self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
