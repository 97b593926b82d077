"""The window as a person first meets it, and the listing, read back through the accessibility tree and
compared with what the X server reports."""

import unittest

import e2e


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus()


def tearDownModule():
    bus.stop()


class Listing(unittest.TestCase):
    def setUp(self):
        self.output, self.modes, _ = e2e.randr()
        self.bits = e2e.bits_per_pixel()
        self.expected = [e2e.mode_line(i, m, self.bits) for i, m in enumerate(self.modes)]

    def test_window_opens_with_captions_and_an_empty_list(self):
        with e2e.Program(bus) as program:
            pyatspi = bus.pyatspi
            buttons = [n.name for n in program.nodes(pyatspi.ROLE_PUSH_BUTTON)]
            labels = [n.name for n in program.nodes(pyatspi.ROLE_LABEL)]
            self.assertEqual(buttons, [e2e.CAPTIONS["Button1"], e2e.CAPTIONS["Button2"]])
            for name in ("Label1", "Label2", "Label3"):
                self.assertIn(e2e.CAPTIONS[name], labels)
            self.assertEqual(program.lines(), [])
            self.assertEqual(program.close(), 0)

    def test_each_press_appends_one_enumeration_of_the_primary_outputs_modes(self):
        # The test server's output carries two modes of one size whose rates both round to 60 Hz, an
        # interlaced and a double-scan mode; each is its own line.
        names = [m.name for m in self.modes]
        self.assertIn("1280x720_60.00", names)
        self.assertIn("1280x720_59.94", names)
        self.assertIn("1024x768i", names)
        with e2e.Program(bus) as program:
            program.click("Button1")
            self.assertEqual(program.wait_lines(len(self.expected)), self.expected)
            program.click("Button1")
            self.assertEqual(program.wait_lines(2 * len(self.expected)), self.expected + self.expected)
            self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
