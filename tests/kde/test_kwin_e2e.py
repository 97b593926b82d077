"""The program as a native Wayland client of KWin 5.27 or 6 (scripts/with-kwin-wayland --windowed: KWin as a
window on a virtual X display of its own, which sets no DISPLAY for the program, so that it can only be
a Wayland client). Read through AT-SPI: every component where laid out, both buttons whole inside the
client area, no scroll bar of the window, the app id the desktop entry's. Driven with real input: KWin
takes the pointer and keyboard of the display it shows on as its own, so clicks and key presses go
there through XTEST, at the client area found in that display's pixels (e2e.WaylandProgram). What the
program then asked of KWin is read from its own Wayland log, the outputs from the tests' own protocol
client (kde-outputs). libwayland writes an object as name@id up to 1.22 and name#id from 1.23 on."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))

import e2e  # noqa: E402

KDE_OUTPUTS = os.environ["SCREENMODES_KDE_OUTPUTS"]


def kwin_outputs():
    """{name: (current mode, [modes as (width, height, millihertz)])} and the order, as KWin sends them."""
    outputs, order = {}, []
    for line in e2e.run(KDE_OUTPUTS).splitlines():
        words = line.split()
        if words[0] == "order":
            order = words[1:]
            continue
        modes = [tuple(int(v) for v in re.fullmatch(r"(\d+)x(\d+)@(\d+)!?", w).groups())
                 for w in words[words.index("modes") + 1:]]
        current = words[words.index("current") + 1]
        outputs[words[0]] = (current, modes)
    return outputs, order


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus(use_session_bus=True)  # KWin's session bus, as in a Plasma session


def tearDownModule():
    bus.stop()


def window_frame(shot, origin):
    """The window's rectangle on the host display, its decoration included, as it is drawn: from the
    client area's corner out to where the desktop's background (the colour of the screen's corner)
    begins. Along the client area's first row and column, which hold no text that could be that
    colour."""
    background = shot(0, 0)
    ox, oy = origin

    def reach(x, y, dx, dy):
        while 0 <= x + dx < shot.width and 0 <= y + dy < shot.height and shot(x + dx, y + dy) != background:
            x, y = x + dx, y + dy
        return x if dx else y

    left, right = reach(ox, oy + 1, -1, 0), reach(ox, oy + 1, 1, 0)
    top, bottom = reach(ox + 1, oy, 0, -1), reach(ox + 1, oy, 0, 1)
    return left, top, right - left + 1, bottom - top + 1


class KwinProgram(e2e.WaylandProgram):
    """The program on KWin's display, in the decoration that Qt draws for it (Qt 6.4 a blue one of its
    own, Qt 6.8 a light one), whose size differs from one version to the next: it is taken from what is
    drawn. The corner search tells the client area apart by the grey of the first bevel's shadow."""

    def picture(self, ready=None, what="the window's picture on the screen"):
        """As WaylandProgram's, and two grabs also show the whole window as drawn, decoration and all,
        in the same place and the same."""

        def settled():
            first = super(KwinProgram, self).picture(ready, what)
            frame = window_frame(first, self._origin)
            second = self.shot()
            if window_frame(second, self._origin) != frame or second.crop(*frame) != first.crop(*frame):
                return None
            self.frame = frame
            return second

        return e2e.wait_until(settled, what)


class OnKwin(unittest.TestCase):
    def test_window_is_laid_out_whole_without_scroll_bars_and_named_after_its_desktop_entry(self):
        with KwinProgram(bus, env={"WAYLAND_DEBUG": "client"}) as program:
            found = e2e.wait_until(lambda: re.search(r'xdg_toplevel[@#]\d+\.set_app_id\("([^"]*)"\)',
                                                     program.error_output()), "the window's app id")
            self.assertEqual(found.group(1), e2e.APP_ID)
            width, height = program.window_size()
            self.assertGreaterEqual(width, 282)
            self.assertGreaterEqual(height, 306)
            self.assertEqual(program.layout_faults((width, height)), [])
            # What is drawn agrees with the size the window reports: the client area lies whole inside
            # the drawn window, with some decoration above it.
            program.picture()
            (ox, oy), (left, top, frame_width, frame_height) = program.origin(), program.frame
            self.assertGreater(oy, top, program.frame)
            self.assertLessEqual(ox + width, left + frame_width, program.frame)
            self.assertLessEqual(oy + height, top + frame_height, program.frame)

    def test_lists_kwins_modes_and_switches_through_kwin(self):
        outputs, order = kwin_outputs()
        _, modes = outputs[order[0]]
        before = outputs
        with KwinProgram(bus, env={"WAYLAND_DEBUG": "client"}) as program:
            program.click("Button1")
            lines = program.wait_lines(len(modes))
            self.assertEqual(len(lines), len(modes), lines)
            for number, (line, (width, height, millihertz)) in enumerate(zip(lines, modes)):
                self.assertEqual(line, e2e.mode_line(number, e2e.Mode(0, "", width, height,
                                                                       (millihertz + 500) // 1000, 0), 32))
            program.select_line(0)
            program.key("Tab", "Tab", "space")  # the list, then Button1, then Button2, pressed
            # The program's own configuration, answered by KWin.
            e2e.wait_until(lambda: re.search(r"kde_output_configuration_v2[@#]\d+\.applied\(\)", program.error_output()),
                           "KWin's answer to the program's configuration")
            log = program.error_output()
            # The mode, the output's turn, scale and place as they are (KWin's one output here).
            requests = re.findall(r"-> kde_output_configuration_v2[@#]\d+\.(\w+)\(", log)
            self.assertEqual(requests, ["mode", "transform", "scale", "position", "apply", "destroy"])
            self.assertEqual(kwin_outputs(), (before, order))
            program.fail_if_ended()
            self.assertEqual(e2e.files_under(program.config_dir), [])


if __name__ == "__main__":
    unittest.main()
