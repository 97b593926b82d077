"""The Wayland compositor goes away under the open window (here: the test's sway is killed). As on X11,
the program must end on its own within seconds, with one line on standard error and a non-zero exit
code, whatever Qt does with a broken connection. Runs under scripts/with-sway."""

import json
import os
import signal
import subprocess
import tempfile
import unittest

import e2e


def program_mapped():
    tree = json.loads(e2e.run("swaymsg", "-r", "-t", "get_tree"))
    stack = [tree]
    while stack:
        node = stack.pop()
        if node.get("app_id") == "screenmodes" and node.get("visible"):
            return True
        stack += node.get("nodes", []) + node.get("floating_nodes", [])
    return False


class CompositorGone(unittest.TestCase):
    def test_program_ends_with_one_line_and_a_failure_code(self):
        with tempfile.TemporaryDirectory() as runtime:
            # sway's runtime folder belongs to the user it runs as; the program gets one of its own and
            # the compositor's socket by its full path, as libwayland allows.
            env = dict(os.environ, QT_QPA_PLATFORM="wayland", XDG_RUNTIME_DIR=runtime,
                       WAYLAND_DISPLAY=os.path.join(os.environ["XDG_RUNTIME_DIR"], os.environ["WAYLAND_DISPLAY"]))
            with open(os.path.join(runtime, "stderr"), "w+") as err:
                program = subprocess.Popen([os.environ["SCREENMODES_EXE"]], env=env, stdout=subprocess.DEVNULL,
                                           stderr=err, start_new_session=True)
                try:
                    e2e.wait_until(program_mapped, "sway to map the program's window")
                    os.kill(int(os.environ["SCREENMODES_TEST_SWAY_PID"]), signal.SIGKILL)
                    code = program.wait(timeout=10)
                finally:
                    if program.poll() is None:
                        os.killpg(program.pid, signal.SIGKILL)
                        program.wait()
                err.seek(0)
                errors = err.read().strip().splitlines()
            self.assertGreater(code, 0, f"ended by signal {-code}" if code < 0 else "")
            self.assertEqual(len(errors), 1, "\n".join(errors))


if __name__ == "__main__":
    unittest.main()
