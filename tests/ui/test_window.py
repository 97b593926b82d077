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
        # The listing has been painted once the lines are readable; the shot waits one more frame's time.
        e2e.time.sleep(0.3)
        folder = os.environ.get("SCREENMODES_SHOT_DIR") or cls.program.config_dir
        os.makedirs(folder, exist_ok=True)
        cls.shot_path = os.path.join(folder, "window-after-listing.png")
        cls.shot = e2e.Shot()
        x, y = cls.program.origin()
        w, h = cls.program.window_size()
        e2e.run("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", cls.shot_path)
        print(f"screenshot: {cls.shot_path}")

    @classmethod
    def tearDownClass(cls):
        cls.program.__exit__(None, None, None)

    def pixel(self, x, y):
        ox, oy = self.program.origin()
        return round(sum(self.shot(ox + x, oy + y)) / 3)  # the look is grey; compare by brightness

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
        pyatspi = bus.pyatspi
        found = {n.name: n for n in self.program.nodes(pyatspi.ROLE_PUSH_BUTTON) + self.program.nodes(pyatspi.ROLE_LABEL)}
        for name, caption in e2e.CAPTIONS.items():
            with self.subTest(name):
                self.assertIn(caption, found)
                left, top, width, height = e2e.LAYOUT[name]
                x, y, w, h = self.program.extents(found[caption])
                self.assertEqual((x, y, h), (left, top, height))
                if width is not None:
                    self.assertEqual(w, width)
        self.assertEqual(self.program.extents(self.program.list_node()), e2e.LAYOUT["ListBox1"])

    def test_headings_stay_apart(self):
        # Labels size themselves to their caption; in a font wider than the one laid out for, the
        # middle heading runs into the third and the two read as one word.
        labels = {n.name: self.program.extents(n) for n in self.program.nodes(bus.pyatspi.ROLE_LABEL)}
        row = sorted(labels[e2e.CAPTIONS[name]] for name in ("Label1", "Label2", "Label3"))
        for (x, _, w, _), (next_x, _, _, _) in zip(row, row[1:]):
            self.assertLess(x + w, next_x, f"headings overlap: {row}")

    def test_edges_are_drawn_at_the_laid_out_rectangles(self):
        face = self.pixel(285, 150)  # the window's own face, right of everything
        shadow = lambda v: v < face - 30
        highlight = lambda v: v > face
        other = lambda v: v != face
        is_face = lambda v: v == face
        border = lambda v: v not in (face, 255)

        def along_x(xs, y):
            return [(x, y) for x in xs]

        def along_y(x, ys):
            return [(x, y) for y in ys]

        cases = [
            # A lowered box: top and left edges in the shadow colour, bottom and right in the highlight.
            # Where the list overlaps a bevel by a pixel, the list's border is on top.
            ("Bevel1 top edge", along_x(range(1, 280, 7), 0), shadow),
            ("Bevel1 left edge", along_y(0, range(1, 24, 3)), shadow),
            ("Bevel1 right edge", along_y(280, range(0, 24, 3)), highlight),
            ("right of Bevel1", along_y(281, range(0, 24, 3)), is_face),
            ("Bevel4 left edge", along_y(0, range(241, 304, 5)), shadow),
            ("Bevel4 right edge", along_y(280, range(241, 305, 5)), highlight),
            ("Bevel4 bottom edge", along_x(range(1, 281, 7), 304), highlight),
            ("right of Bevel4", along_y(281, range(241, 305, 5)), is_face),
            ("below Bevel4", along_x(range(0, 290, 7), 305), is_face),
            # The list's sunken border: neither the face around it nor the white inside it.
            ("ListBox1 left border", along_y(0, range(25, 240, 9)), border),
            ("ListBox1 right border", along_y(280, range(25, 240, 9)), border),
            ("ListBox1 top border", along_x(range(1, 280, 9), 24), border),
            ("ListBox1 bottom border", along_x(range(1, 280, 9), 240), border),
            ("inside Bevel4, above Button1", along_x(range(8, 273, 9), 247), is_face),
            ("inside Bevel1, right of the headings", along_y(278, range(1, 24, 3)), is_face),
        ]
        for name in ("Button1", "Button2"):
            left, top, width, height = e2e.LAYOUT[name]
            mid_y = range(top + 5, top + height - 5, 3)
            cases += [
                (f"{name} left edge", along_y(left, mid_y), other),
                (f"left of {name}", along_y(left - 1, mid_y), is_face),
                (f"{name} right edge", along_y(left + width - 1, mid_y), other),
                (f"right of {name}", along_y(left + width, mid_y), is_face),
            ]
        mid_x = range(20, 262, 11)
        cases += [
            ("Button1 top edge", along_x(mid_x, 248), other),
            ("Button2 bottom edge", along_x(mid_x, 296), other),
            ("below Button2", along_x(mid_x, 297), is_face),
        ]
        for what, points, expected in cases:
            with self.subTest(what):
                wrong = [(x, y, self.pixel(x, y)) for x, y in points if not expected(self.pixel(x, y))]
                self.assertEqual(wrong, [], f"{what}: pixels (x, y, grey) off (face is {face}); see {self.shot_path}")


if __name__ == "__main__":
    unittest.main()
