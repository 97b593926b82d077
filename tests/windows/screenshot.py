"""Pictures of the Windows program under Wine for people to look at (run by hand, not a test): the
window with its frame (a window manager in the bed: scripts/with-wine --wm metacity) after a press
of "Поддерживаемые режимы", cut out of the screen by the frame's extents. Also saves the whole screen
beside it, to see what else Wine shows.

    scripts/with-xserver scripts/with-wine --wm metacity [--dpi N] python3 tests/windows/screenshot.py OUT.png
"""

import re
import subprocess
import sys

import wine
from wine import e2e


def frame_extents(xid):
    out = subprocess.run(["xprop", "-id", str(xid), "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    found = re.search(r"=\s*(\d+), (\d+), (\d+), (\d+)", out)
    return tuple(int(n) for n in found.groups()) if found else None


def main(out):
    modes = len(wine.probe()["lines"])
    with wine.Program() as program:
        state = program.ready()
        # From the keyboard: at a high dpi the button may lie beyond the window's scroll bars.
        program.hover(2, 2, state)
        program.key("Tab", "space")
        program.wait(lambda s: s["form"]["list"]["count"] == modes, "the listing")
        xid = program.xwindow()
        left, right, top, bottom = wine.wait_until(lambda: frame_extents(xid), "the window manager's frame")
        # The picture once the list is drawn in it: the same in two grabs in a row.
        info = e2e.run("xwininfo", "-id", str(xid))
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        w = int(re.search(r"Width:\s+(\d+)", info).group(1))
        h = int(re.search(r"Height:\s+(\d+)", info).group(1))
        box = (x - left, y - top, w + left + right, h + top + bottom)
        last = [None]

        def steady():
            crop = e2e.Shot().crop(*box)
            same, last[0] = crop == last[0], crop
            return same

        wine.wait_until(steady, "the window's picture to settle")
        e2e.run("import", "-window", "root", "-crop", f"{box[2]}x{box[3]}+{box[0]}+{box[1]}", "+repage", out)
        e2e.run("import", "-window", "root", out.replace(".png", "-screen.png"))
        print(f"{out}: {box[2]}x{box[3]} at {box[0]},{box[1]}; Wine {e2e.run('wine', '--version').strip()}")
        program.close()


if __name__ == "__main__":
    main(sys.argv[1])
