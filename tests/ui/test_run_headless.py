"""`make run` on a machine without a display: scripts/run shows the program at work on a virtual
display of its own, with screenshots and xrandr before and after, and leaves nothing running."""

import os
import re
import subprocess
import unittest

import e2e

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("SCREENMODES_BUILD_DIR", "")


def session_members(sid):
    """The processes of session sid still running, as (pid, command) pairs."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # Fields after the command (which may hold spaces) start at the last ')': state, ppid, pgrp, session.
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == sid and fields[0] != "Z":
            members.append((int(entry), stat[stat.index("(") + 1:stat.rindex(")")]))
    return members


class RunWithoutDisplay(unittest.TestCase):
    def test_demo_switches_the_virtual_screen_and_saves_screenshots(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # In a session of its own, so that whatever it started can be found again afterwards.
        proc = subprocess.Popen([os.path.join(ROOT, "scripts", "run"), BUILD], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, start_new_session=True)
        out, err = proc.communicate(timeout=300)
        self.assertEqual(proc.returncode, 0, out + err)
        display = re.search(r"virtual display (:\d+)", out).group(1)
        before, after = out.split("xrandr after:")
        sizes = [re.search(r"connected primary (\d+x\d+)", part).group(1) for part in (before, after)]
        self.assertNotEqual(sizes[0], sizes[1], out)

        shots = re.findall(r"(/\S+\.png)", out)
        self.assertEqual(len(shots), 3, out)
        self.assertEqual(e2e.png_size(shots[0]), tuple(map(int, sizes[0].split("x"))))
        self.assertEqual(e2e.png_size(shots[-1]), tuple(map(int, sizes[1].split("x"))))

        # The virtual display is gone with everything on it: nothing of its session is left. (Its display
        # number says nothing: another test's server may have taken it up at once.)
        self.assertTrue(display)
        self.assertEqual(session_members(proc.pid), [])


if __name__ == "__main__":
    unittest.main()
