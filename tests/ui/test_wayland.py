"""The program as a native Wayland client of GNOME with one monitor (scripts/with-gnome-wayland
--screen: nested mutter with a dummy monitor up to mutter 48, whose host display shows the screen and
takes XTEST input; a headless GNOME Shell with a virtual monitor from mutter 50 on, whose screenshots
show it and whose remote desktop interface takes a virtual pointer and keyboard), at the monitor scale
SCREENMODES_TEST_SCALE (1 or 2). Read through AT-SPI and in the screen's pixels, driven with real
input: the decoration that Qt draws goes around the laid-out client area, which shows no scroll bar;
the list holds GNOME's modes, and a click and key presses switch the monitor to the selected one (kept
in the shell's question, where a shell asks)."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "gnome"))

import displayconfig  # noqa: E402
import e2e  # noqa: E402

SCALE = int(os.environ.get("SCREENMODES_TEST_SCALE", "1"))


def gnome_state():
    """The primary monitor as GetCurrentState tells it: (connector, its modes in order)."""
    connector = displayconfig.primary_monitor()
    return connector, displayconfig.read_state()[2][connector]


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus(use_session_bus=True)  # GNOME's session bus: the program talks to mutter there


def tearDownModule():
    bus.stop()


class NativeWayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = e2e.WaylandProgram(bus, scale=SCALE)
        # Drawn whole: the far corner too, the lower bevel's highlight and the list's border, beside the
        # first bevel's corner that every picture begins with (under load a first frame of the window
        # may come before the rest of it).
        cls.shot = cls.program.picture(
            ready=lambda grey: grey(279, 304) > grey(4, 260) and grey(0, 240) not in (grey(4, 260), 255),
            what="the window's whole picture on the screen")
        cls.shot_path = cls.save_window(f"wayland-scale{SCALE}.png")

    @classmethod
    def save_window(cls, name):
        """Saves a picture of the window with the decoration that Qt draws around it, as measured in
        the last picture, for people to look at; returns the path."""
        return cls.program.save_picture(name, *cls.program.frame_rect())

    @classmethod
    def tearDownClass(cls):
        cls.program.__exit__(None, None, None)

    def pixel(self, x, y, shot=None):
        """The grey of client point (x, y), in laid-out pixels: the top-left physical pixel of it."""
        ox, oy = self.program.origin()
        return (shot or self.shot).grey(ox + x * SCALE, oy + y * SCALE)

    def test_is_a_wayland_client_named_after_its_desktop_entry(self):
        with e2e.Program(env={"WAYLAND_DEBUG": "client"}) as traced:
            # libwayland names an object name@id up to 1.21, name#id from 1.22 on.
            found = e2e.wait_until(lambda: re.search(r'xdg_toplevel[@#]\d+\.set_app_id\("([^"]*)"\)',
                                                     traced.error_output()), "the window's app id")
        self.assertEqual(found.group(1), e2e.APP_ID)

    def test_client_area_holds_the_layout_and_no_scroll_bar(self):
        width, height = self.program.window_size()
        # At least the laid-out client area, whatever the decoration around it.
        self.assertGreaterEqual(width, 282)
        self.assertGreaterEqual(height, 306)
        self.assertEqual(self.program.layout_faults((width, height)), [])

    def test_edges_are_drawn_at_the_laid_out_rectangles_scaled(self):
        width, _ = self.program.window_size()
        # The face, from inside the lower box left of the buttons: the client area may be no wider
        # than the layout (as where Qt's decoration is thicker than the one the form allows for).
        e2e.check_edges(self, self.pixel, width, self.pixel(4, 260), self.shot_path)

    def test_headings_are_crisp(self):
        """The headings are drawn at the monitor's scale: glyph edges go from the face to dark ink
        within one physical pixel. Drawn at scale 1 and enlarged by the compositor, every edge would
        be spread over two pixels (or the picture would be made of 2 x 2 blocks)."""
        ox, oy = self.program.origin()
        left, top, _, height = e2e.LAYOUT["Label2"]
        x0, y0, x1, y1 = ox + left * SCALE, oy + top * SCALE, ox + (left + 120) * SCALE, oy + (top + height) * SCALE
        grey = [[self.shot.grey(x, y) for x in range(x0, x1)] for y in range(y0, y1)]
        face = self.pixel(4, 260)
        steep = sum(1 for row in grey for a, b in zip(row, row[1:]) if abs(a - b) > 0.6 * face)
        self.assertGreater(steep, 20, f"glyph edges are blurred; see {self.shot_path}")
        if SCALE == 2:
            mixed = sum(1 for y in range(0, len(grey) - 1, 2) for x in range(0, len(grey[0]) - 1, 2)
                        if len({grey[y][x], grey[y][x + 1], grey[y + 1][x], grey[y + 1][x + 1]}) > 1)
            self.assertGreater(mixed, 50, f"the headings are enlarged pixels; see {self.shot_path}")

    def test_lists_gnomes_modes_and_switches_by_a_click_and_keys(self):
        connector, modes = gnome_state()
        self.program.click("Button1")
        lines = self.program.wait_lines(len(modes))
        self.assertEqual(len(lines), len(modes), lines)
        for number, (line, mode) in enumerate(zip(lines, modes)):
            m = re.fullmatch(r" Mode:(\d+) {10}(\d+) x (\d+) x 32 {22}(\d+) Hz", line)
            self.assertIsNotNone(m, f"line {number}: {line!r}")
            self.assertEqual((int(m.group(1)), int(m.group(2)), int(m.group(3))),
                             (number, mode.width, mode.height))
            self.assertLess(abs(int(m.group(4)) - mode.refresh), 1, line)
        # Readable: the first row's text is drawn in the list, dark on white.
        self.program.picture(e2e.first_line_drawn, "the first line drawn in the list")
        self.program.xdotool("mousemove", "0", "0")  # the pointer out of the picture
        self.program.picture()
        self.save_window(f"wayland-scale{SCALE}-after-listing.png")

        target = next(i for i, m in enumerate(modes) if not m.current)
        self.program.select_line(target)
        self.program.key("Tab", "Tab", "space")  # the list, then Button1, then Button2, pressed
        e2e.wait_until(lambda: displayconfig.current_mode(connector) == modes[target].id,
                       f"{connector} to switch to {modes[target]}")
        self.program.keep_display_change()
        e2e.wait_until(lambda: displayconfig.current_mode(connector) == modes[target].id,
                       f"{connector} to stay in {modes[target]}")

    def test_shrinking_brings_scroll_bars_and_the_components_stay(self):
        """A person drags the decoration's bottom right corner up and to the left: the window's
        scroll bars appear, and every component keeps its laid-out place."""
        # A switch of the monitor's mode makes mutter place the window again, which takes a moment
        # under load: the corner is looked for once the window stays in one place.
        ox, oy = self.program.origin(fresh=True)
        width, height = self.program.window_size()
        # Just beyond the client area's corner, in the border of the decoration Qt draws: Qt 6.4's and
        # 6.8's both take a press there for a resize.
        corner_x, corner_y = ox + (width + 1) * SCALE, oy + (height + 1) * SCALE
        self.program.xdotool("mousemove", str(corner_x), str(corner_y), "mousedown", "1")
        # mutter starts resizing only once Qt has asked it to, on the press; motion before that is lost,
        # and under load that takes a while. So the pointer keeps going to where the corner should end
        # up, one pixel to and fro, until the window has taken a size below the content's.
        target_x, target_y = corner_x - 120 * SCALE, corner_y - 120 * SCALE
        steps = iter(range(1 << 30))

        def dragged_small():
            step = next(steps)
            self.program.xdotool("mousemove", str(target_x + step % 2), str(target_y + step % 2))
            width, height = self.program.window_size()
            return width < 281 and height < 305

        try:
            e2e.wait_until(dragged_small, "the window to take a size below its content's", interval=0.2)
        except AssertionError as e:
            # Where the press went, and a picture of the whole screen, for people to look at.
            shot = self.program.shot()
            path = self.program.save_picture(f"wayland-scale{SCALE}-shrink-failed.png", 0, 0, shot.width, shot.height)
            raise AssertionError(f"{e}: pressed at {corner_x}, {corner_y} for the client area found at {ox}, {oy}; "
                                 f"see {path}") from None
        finally:
            self.program.xdotool("mouseup", "1")
        e2e.wait_until(lambda: len(self.program.window_scroll_bars()) == 2, "both scroll bars of the window")
        small = self.program.window_size()
        self.assertLess(small[0], 281)
        self.assertLess(small[1], 305)
        self.assertEqual(self.program.layout_faults(), [])


if __name__ == "__main__":
    unittest.main()
