"""The X server goes away under the open window (here: the test server is stopped). The program must
end on its own within seconds, with one line on standard error and a non-zero exit code, not hang and
not crash. This module stops its own server, so it runs alone under its own scripts/with-xserver."""

import os
import signal
import unittest

import e2e


class XServerGone(unittest.TestCase):
    def test_program_ends_with_one_line_and_a_failure_code(self):
        with e2e.Program() as program:
            program.click("Button1")
            program.window()
            os.kill(int(os.environ["SCREENMODES_TEST_XORG_PID"]), signal.SIGTERM)
            code = program.wait_exit(timeout=10)
            errors = program.error_output().strip().splitlines()
            self.assertGreater(code, 0, f"ended by signal {-code}" if code < 0 else "")
            self.assertEqual(len(errors), 1, "\n".join(errors))


if __name__ == "__main__":
    unittest.main()
