"""The program on mutter's Xwayland with a session bus that has no GNOME display configuration on it
(a Wayland desktop we do not support): Xwayland's RandR modes are emulated, so the list stays empty, a
switch changes nothing, nothing is stored, and one line on standard error says why. Runs on
scripts/with-gnome-wayland."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))

import displayconfig  # noqa: E402  (reads the bed's bus, loaded before the test's own bus replaces it)
import e2e  # noqa: E402


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus()  # a bus of its own, without mutter


def tearDownModule():
    bus.stop()


class XwaylandOnly(unittest.TestCase):
    def test_no_emulated_modes_no_change_nothing_stored(self):
        before = displayconfig.read_state()
        with e2e.Program(bus, env={"QT_QPA_PLATFORM": "xcb"}) as program:
            program.wait_drawn()
            program.click("Button1")
            reason = program.wait_error_output("no display modes", "the line on standard error")
            self.assertIn("Xwayland", reason)
            self.assertIn("GNOME", reason)  # the desktop is named
            program.click("Button2")
            # Input is handled in order: once the key after the click has moved the focus on, the
            # click's switch has been tried.
            program.key("shift+Tab")
            e2e.wait_until(lambda: program.has_focus("Button1"), "the focus to go from Button2 to Button1")
            self.assertEqual(program.lines(), [])
            self.assertEqual(e2e.files_under(program.config_dir), [])
            self.assertEqual(program.close(), 0)
        after = displayconfig.read_state()
        self.assertEqual([(m.id, m.current) for ms in after[2].values() for m in ms],
                         [(m.id, m.current) for ms in before[2].values() for m in ms])
        self.assertFalse(os.path.exists(os.path.join(os.environ["XDG_CONFIG_HOME"], "monitors.xml")))


if __name__ == "__main__":
    unittest.main()
