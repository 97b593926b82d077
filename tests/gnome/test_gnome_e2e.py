"""The whole program on a GNOME test bed (scripts/with-gnome-wayland, the program as an X11 client of
mutter's Xwayland; or scripts/with-gnome-x11): real clicks through XTEST, the lines read back through
AT-SPI and compared with GetCurrentState as this test reads it, the switch checked by GNOME's mode id
and in mutter's monitors.xml."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))

import displayconfig  # noqa: E402
import e2e  # noqa: E402

WAYLAND = os.environ.get("XDG_SESSION_TYPE") == "wayland"
# On the Wayland bed the program runs on Xwayland, where xdotool's clicks reach it.
PROGRAM_ENV = {"QT_QPA_PLATFORM": "xcb"} if WAYLAND else {}


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus(use_session_bus=True)


def tearDownModule():
    bus.stop()


def monitors_xml():
    path = os.path.join(os.environ["XDG_CONFIG_HOME"], "monitors.xml")
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Gnome(unittest.TestCase):
    def setUp(self):
        if "SCREENMODES_TEST_LAYOUT_MODE" in os.environ:  # the mode the bed asked for is mutter's
            wanted = {"logical": 1, "physical": 2}[os.environ["SCREENMODES_TEST_LAYOUT_MODE"]]
            self.assertEqual(displayconfig.read_state()[1], wanted)
        self.connector = displayconfig.primary_monitor()
        self.modes = displayconfig.read_state()[2][self.connector]
        self.expected = [e2e.mode_line(i, m, 32) for i, m in enumerate(self.modes)]
        self.index = {m.id: i for i, m in enumerate(self.modes)}

    def list_modes(self, program):
        """Presses the first button and waits for the whole list; returns its lines."""
        # Once the window shows, as a person clicks what they see. Xwayland gives no picture of the
        # screen; there the window's own pixels tell that it is drawn.
        if WAYLAND:
            program.wait_drawn()
        else:
            program.picture()
        program.click("Button1")
        return program.wait_lines(len(self.expected))

    def switch_to(self, program, mode_id):
        """Selects the line of GNOME's mode mode_id and presses the second button. On a headless mutter
        (50 and later) with the keyboard, as a person may: a switch before may have changed the
        monitor's scale, and with it where and how large an X11 client's window is (mutter 50 moves and
        scales it when Xwayland's scale goes from 2 to 1), but not which component has the focus.
        Elsewhere with the mouse, where the window is asked afresh."""
        index = self.index[mode_id]
        if os.environ.get("SCREENMODES_TEST_MUTTER_MODE") != "headless":
            program._window = None
            program.select_line(index)
            program.click("Button2")
            return
        e2e.wait_until(lambda: program.has_focus("ListBox1") or program.key("shift+Tab"),
                       "the list to take the focus", interval=0.5)
        program.key("Home", *["Down"] * index)
        node = program.items()[index]
        e2e.wait_until(lambda: node.getState().contains(bus.pyatspi.STATE_SELECTED), f"line {index} to be selected")
        program.key("Tab", "Tab", "space")  # Button1, then Button2, pressed

    def test_lines_are_gnomes_modes_and_each_60_hz_line_sets_its_own_mode_in_gnomes_store(self):
        # Both show "60 Hz"; each line must set exactly its own.
        ids = ["1280x720@59.940", "1280x720@60.000"]
        with e2e.Program(bus, env=PROGRAM_ENV) as program:
            self.assertEqual(self.list_modes(program), self.expected)
            for mode_id in ids:
                with self.subTest(mode_id):
                    self.assertNotEqual(displayconfig.current_mode(self.connector), mode_id)
                    self.switch_to(program, mode_id)
                    e2e.wait_until(lambda: displayconfig.current_mode(self.connector) == mode_id,
                                   f"GNOME to show {mode_id}")
                    # Stored by GNOME, the way GNOME stores it; nothing of the program's own.
                    width, rest = mode_id.split("x")
                    e2e.wait_until(lambda: f"<rate>{rest.split('@')[1][:5]}" in monitors_xml()
                                   and f"<width>{width}</width>" in monitors_xml(), "monitors.xml to name the mode")
                    self.assertEqual(e2e.files_under(program.config_dir), [])
            self.assertEqual(program.close(), 0)

    @unittest.skipUnless(WAYLAND, "the Wayland bed has two monitors")
    def test_the_other_monitor_keeps_its_mode_and_stays_adjacent(self):
        first, second = os.environ["SCREENMODES_TEST_MONITORS"].split()[:2]
        other = displayconfig.current_mode(second)
        with e2e.Program(bus, env=PROGRAM_ENV) as program:
            self.list_modes(program)
            self.switch_to(program, "800x600@60.000")
            e2e.wait_until(lambda: displayconfig.current_mode(first) == "800x600@60.000", "the switch")
            layout = displayconfig.read_state()[3]
            self.assertEqual([(x, y, names) for x, y, _, _, _, names in layout],
                             [(0, 0, [first]), (800, 0, [second])])
            self.assertEqual(displayconfig.current_mode(second), other)
            self.assertEqual(program.close(), 0)

    @unittest.skipIf(WAYLAND, "the program is a client of mutter's Xwayland there and goes with it")
    def test_with_mutter_gone_a_switch_fails_and_the_program_still_answers(self):
        with e2e.Program(bus, env=PROGRAM_ENV) as program:
            self.list_modes(program)
            before = e2e.randr()[2]
            pid = int(os.environ["SCREENMODES_TEST_MUTTER_PID"])
            os.kill(pid, signal.SIGKILL)
            e2e.wait_until(lambda: not os.path.exists(f"/proc/{pid}"), "mutter to go")
            program._window = None  # without its window manager, the window sits elsewhere
            self.switch_to(program, "1280x720@60.000")
            program.click("Button1")  # the program answers, and lists nothing more
            # Input is handled in order: once a later click has selected the first line, both
            # presses have been handled.
            program.select_line(0)
            self.assertEqual(program.lines(), self.expected)
            self.assertEqual(e2e.randr()[2], before, "the screen changed without GNOME")
            self.assertEqual(e2e.files_under(program.config_dir), [])
            self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
