"""The window under GNOME's window manager on X11 (mutter --x11 on the test X server,
scripts/with-gnome-x11): mutter's frame goes around the client area, which keeps at least the laid-out
282 x 306 and shows every component where it was laid out and no scroll bar; the frame opens where
the layout places it; WM_CLASS names the program's desktop entry."""

import re
import unittest

import e2e


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus(use_session_bus=True)


def tearDownModule():
    bus.stop()


class UnderMutter(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = e2e.Program(bus)
        wid = cls.program.window()[0]
        # mutter sets the frame's extents when it frames the window; the client area follows them.
        cls.extents = e2e.wait_until(lambda: cls.frame_extents(wid), "mutter's frame")
        cls.client = e2e.wait_until(lambda: cls.settled(), "the client area to fit the frame")
        cls.shot = cls.program.picture()
        left, right, top, bottom = cls.extents
        x, y = cls.program.origin()
        w, h = cls.client
        cls.shot_path = e2e.save_picture(cls.program, "gnome-x11.png", x - left, y - top, w + left + right,
                                         h + top + bottom)

    @staticmethod
    def frame_extents(wid):
        text = e2e.run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS")
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", text)
        return tuple(int(v) for v in m.groups()) if m and any(int(v) for v in m.groups()) else None

    @classmethod
    def settled(cls):
        # The size the window asks for once it knows the frame: the outer 290 x 333 kept where the
        # frame leaves the laid-out client area, else that area with the frame around it.
        left, right, top, bottom = cls.extents
        want = (max(290 - left - right, 282), max(333 - top - bottom, 306))
        size = cls.program.window_size()
        return size if size == want else None

    @classmethod
    def tearDownClass(cls):
        cls.program.__exit__(None, None, None)

    def test_the_frame_opens_where_the_layout_places_it(self):
        left, _, top, _ = self.extents
        x, y = self.program.origin()
        self.assertEqual((x - left, y - top), (279, 0))
        self.assertGreater(top, 0, "no title bar")

    def test_wm_class_names_the_desktop_entry(self):
        text = e2e.run("xprop", "-id", str(self.program.window()[0]), "WM_CLASS")
        self.assertEqual(re.findall(r'"([^"]*)"', text), [e2e.APP_ID, e2e.APP_ID])

    def test_components_where_laid_out_and_no_scroll_bar(self):
        self.assertEqual(self.program.layout_faults(self.client), [])

    def test_edges_are_drawn_at_the_laid_out_rectangles(self):
        ox, oy = self.program.origin()
        pixel = lambda x, y: self.shot.grey(ox + x, oy + y)
        e2e.check_edges(self, pixel, self.client[0], pixel(285, 150), self.shot_path)


if __name__ == "__main__":
    unittest.main()
