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


class RunWithoutDisplay(unittest.TestCase):
    def test_demo_switches_the_virtual_screen_and_saves_screenshots(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        r = subprocess.run([os.path.join(ROOT, "scripts", "run"), BUILD], env=env, capture_output=True,
                           text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = r.stdout
        display = re.search(r"virtual display (:\d+)", out).group(1)
        before, after = out.split("xrandr after:")
        sizes = [re.search(r"connected primary (\d+x\d+)", part).group(1) for part in (before, after)]
        self.assertNotEqual(sizes[0], sizes[1], out)

        shots = re.findall(r"(/\S+\.png)", out)
        self.assertEqual(len(shots), 3, out)
        self.assertEqual(e2e.png_size(shots[0]), tuple(map(int, sizes[0].split("x"))))
        self.assertEqual(e2e.png_size(shots[-1]), tuple(map(int, sizes[1].split("x"))))

        # The virtual display is gone with everything on it.
        self.assertFalse(os.path.exists(f"/tmp/.X11-unix/X{display[1:]}") and
                         subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0)


if __name__ == "__main__":
    unittest.main()
