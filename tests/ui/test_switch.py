"""The switch, done with the mouse on the real window and checked from outside: xrandr shows the mode
of the selected line, and the restore command, which applies what was stored, brings it back after the
mode has been changed behind the program's back."""

import os
import subprocess
import unittest

import e2e

RESTORE = os.environ.get("SCREENMODES_RESTORE", "")


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus()


def tearDownModule():
    bus.stop()


class Switch(unittest.TestCase):
    def setUp(self):
        self.output, self.modes, self.initial = e2e.randr()
        self.index = {m.name: i for i, m in reversed(list(enumerate(self.modes)))}

    def tearDown(self):
        e2e.set_mode(self.output, self.initial)

    def current(self):
        return e2e.randr()[2]

    def assert_stored(self, program, mode_id):
        """Changes the mode behind the program's back and lets the restore command apply what the
        program stored: the screen must come back to mode_id."""
        other = next(m.id for m in self.modes if m.id != mode_id and "Interlace" not in m.flags)
        e2e.set_mode(self.output, other)
        env = dict(os.environ, XDG_CONFIG_HOME=program.config_dir)
        subprocess.run([RESTORE], env=env, check=True, capture_output=True, timeout=e2e.TIMEOUT)
        self.assertEqual(self.current(), mode_id, "the restore command did not apply the stored mode")

    def test_selected_line_switches_the_screen_to_exactly_its_mode_and_stores_it(self):
        n = len(self.modes)
        cases = [
            ("a line of the first enumeration", "1920x1440", 0),
            ("1280x720 at 60.00 Hz", "1280x720_60.00", 0),
            ("1280x720 at 59.94 Hz, same size and rounded rate", "1280x720_59.94", 0),
            ("a line of the second enumeration", "1600x1200", n),
        ]
        for what, name, offset in cases:
            with self.subTest(what):
                mode = self.modes[self.index[name]]
                self.assertNotEqual(self.current(), mode.id)
                with e2e.Program(bus) as program:
                    program.click("Button1")
                    if offset:
                        program.wait_lines(n)
                        program.click("Button1")
                    program.wait_lines(n + offset)
                    program.select_line(offset + self.index[name])
                    program.click("Button2")
                    e2e.wait_until(lambda: self.current() == mode.id, f"the screen to switch to {mode}")
                    self.assert_stored(program, mode.id)
                    self.assertEqual(program.close(), 0)
                e2e.set_mode(self.output, self.initial)

    def test_no_line_selected_sets_the_current_mode_again_and_stores_it(self):
        # Changed behind the program's back after it started, so that "current" is not simply the mode
        # the program saw first.
        mode = self.modes[self.index["1280x720_59.94"]]
        with e2e.Program(bus) as program:
            program.window()
            e2e.set_mode(self.output, mode.id)
            self.assertEqual(e2e.files_under(program.config_dir), [], "something was stored before the press")
            program.click("Button2")
            e2e.wait_until(lambda: e2e.files_under(program.config_dir), "the mode to be stored")
            self.assertEqual(self.current(), mode.id)
            self.assertEqual(program.lines(), [])
            self.assert_stored(program, mode.id)
            self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
