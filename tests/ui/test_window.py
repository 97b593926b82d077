"""The window's layout on the screen after a listing: where the window opens, every component's
rectangle from the accessibility tree, and the bevels', list's and buttons' edges in the screen's
pixels. The screenshot is kept in the build folder (shots/) for people to look at."""

import os
import subprocess
import unittest

import e2e


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus()


def tearDownModule():
    bus.stop()


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = e2e.Program(bus)
        cls.program.click("Button1")
        cls.program.wait_lines(len(e2e.randr()[1]))
        cls.shot = cls.program.picture(e2e.first_line_drawn, "the listing on the screen")
        cls.shot_path = e2e.save_picture(cls.program, "window-after-listing.png", *cls.program.origin(),
                                         *cls.program.window_size())

    @classmethod
    def tearDownClass(cls):
        cls.program.__exit__(None, None, None)

    def pixel(self, x, y):
        ox, oy = self.program.origin()
        return self.shot.grey(ox + x, oy + y)

    def test_window_carries_the_program_icon(self):
        """The window's icon is the program's own picture (the one the menu entry installs), 32 x 32
        of at most 16 colours."""
        icon_file = os.path.join(os.path.dirname(__file__), "..", "..", "ui", "screenmodes.png")
        raw = subprocess.run(["convert", icon_file, "-depth", "8", "rgba:-"], capture_output=True,
                             check=True).stdout
        expected = [(raw[i + 3] << 24) | (raw[i] << 16) | (raw[i + 1] << 8) | raw[i + 2]
                    for i in range(0, len(raw), 4)]
        self.assertEqual(len(expected), 32 * 32)
        self.assertLessEqual(len(set(expected)), 16)

        wid = self.program.window()[0]
        prop = e2e.run("xprop", "-id", str(wid), "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                       "_NET_WM_ICON")
        values = [int(v) for v in prop.split("=", 1)[1].replace(",", " ").split()]
        self.assertEqual(values[:2], [32, 32], "the window has no 32 x 32 icon")
        self.assertEqual(values[2:2 + 32 * 32], expected, "the window's icon is another picture")

    def test_window_opens_where_it_was_laid_out(self):
        self.assertEqual(self.program.origin(), (279, 0))
        self.assertEqual(self.program.window_size(), (290, 333))

    def test_components_report_their_laid_out_rectangles(self):
        self.assertEqual(self.program.layout_faults((290, 333)), [])

    def test_headings_stay_apart(self):
        # Labels size themselves to their caption; in a font wider than the one laid out for, the
        # middle heading runs into the third and the two read as one word.
        labels = {n.name: self.program.extents(n) for n in self.program.nodes(bus.pyatspi.ROLE_LABEL)}
        row = sorted(labels[e2e.CAPTIONS[name]] for name in ("Label1", "Label2", "Label3"))
        for (x, _, w, _), (next_x, _, _, _) in zip(row, row[1:]):
            self.assertLess(x + w, next_x, f"headings overlap: {row}")

    def test_edges_are_drawn_at_the_laid_out_rectangles(self):
        face = self.pixel(285, 150)  # the window's own face, right of everything
        e2e.check_edges(self, self.pixel, 290, face, self.shot_path)


if __name__ == "__main__":
    unittest.main()
