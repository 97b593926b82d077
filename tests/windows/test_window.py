"""The window's states under Wine: the icon the X server shows for it is MAINICON's picture; the
taskbar entry is the application's, titled with the program's title (and under a window manager,
the X desktop's taskbar lists that window and not the form's); started maximised it opens maximised and
started minimised it opens minimised (the show command that the launcher hands it); sized below its
content it gets scroll bars and every control stays at its rectangle, and sized back they go; Alt+F4
ends it with exit code 0."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import wine
from wine import e2e


def x_icons(xid):
    """The X window's _NET_WM_ICON pictures: {(width, height): [ARGB, ...]}."""
    out = subprocess.run(["xprop", "-id", str(xid), "-notype", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
    numbers = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    icons, i = {}, 0
    while i + 2 <= len(numbers):
        w, h = numbers[i], numbers[i + 1]
        icons[(w, h)] = numbers[i + 2:i + 2 + w * h]
        i += 2 + w * h
    return icons


def window_manager_running():
    return "window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                         text=True).stdout


class Window(unittest.TestCase):
    def setUp(self):
        wine.skip_unless_built()

    def test_icon_is_mainicon(self):
        resource = wine.reader("icon", wine.wine_path(wine.EXE), "MAINICON", 32)
        with wine.Program() as program:
            program.shown()
            xid = program.xwindow()
            icons = wine.wait_until(lambda: x_icons(xid) or None, "_NET_WM_ICON on the form's X window")
            self.assertIn((32, 32), icons, f"the icon sizes shown: {list(icons)}")
            shown = icons[(32, 32)]
            off = []
            for y in range(32):
                for x in range(32):
                    argb = shown[32 * y + x]
                    opaque = resource["opaque"][y][x] == "1"
                    colour = resource["pixels"][y][6 * x:6 * x + 6]
                    if opaque and (argb >> 24 != 0xFF or "%06x" % (argb & 0xFFFFFF) != colour):
                        off.append((x, y, "%08x" % argb, colour))
                    elif not opaque and argb >> 24 != 0:
                        off.append((x, y, "%08x" % argb, "transparent"))
            self.assertEqual(off[:8], [], f"{len(off)} of 1024 pixels differ from MAINICON's")
            self.assertEqual(program.close(), 0)

    def test_taskbar_entry(self):
        # The title follows the file's name: the built one, and a copy under a name in mixed case with
        # a second full stop ("ScreenMODES.v2.exe" is "Screenmodes").
        folder = tempfile.mkdtemp(prefix="screenmodes-title-")
        self.addCleanup(shutil.rmtree, folder, True)
        renamed = os.path.join(folder, "ScreenMODES.v2.exe")
        shutil.copy(wine.EXE, renamed)
        for exe, title in ((wine.EXE, wine.title_of(wine.EXE)), (renamed, "Screenmodes")):
            with self.subTest(os.path.basename(exe)), wine.Program(exe=exe) as program:
                state = program.shown()
                entries = [(w["class"], w["text"]) for w in state["toplevel"] if w["taskbar"]]
                facts = {"by the Windows rule": entries}
                expected = {"by the Windows rule": [("TApplication", title)]}
                if window_manager_running():
                    # What an X desktop's taskbar lists: the process's mapped X windows that the window
                    # manager was not asked to keep off it (the state is the window manager's to set).
                    form_xid = program.xwindow()
                    listed = []
                    for xid in e2e.run("xdotool", "search", "--onlyvisible", "--class", os.path.basename(exe)).split():
                        props = e2e.run("xprop", "-id", xid, "_NET_WM_STATE", "_NET_WM_NAME")
                        if "_NET_WM_STATE_SKIP_TASKBAR" not in props:
                            listed.append(re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props).group(1))
                        elif int(xid) == form_xid:
                            form_xid = None
                    facts.update({"on the X desktop": listed, "the form's X window skips it": form_xid is None})
                    expected.update({"on the X desktop": [title], "the form's X window skips it": True})
                self.assertEqual(facts, expected)
                self.assertEqual(program.close(), 0)

    def test_started_maximised_and_minimised(self):
        normal_client = None
        with wine.Program() as program:
            normal_client = program.shown()["form"]["client"]
            self.assertEqual(program.close(), 0)
        with wine.Program(show="maximized") as program:
            screen_w, screen_h = wine.metrics()["screen"]
            # Wine 10 sets the state at once, and the rectangle once the X server has it.
            state = program.wait(lambda s: s["form"] and wine.form_window(s)["zoomed"]
                                 and wine.form_window(s)["rect"][2] >= screen_w, "the form maximised")
            form = wine.form_window(state)
            self.assertTrue(form["visible"])
            self.assertFalse(form["iconic"])
            self.assertGreater(state["form"]["client"][2], normal_client[2])
            self.assertLessEqual(form["rect"][0], 0, f"the whole width of {screen_w}: {form['rect']}")
            self.assertEqual((state["form"]["hscroll"], state["form"]["vscroll"]), (False, False))
            self.assertEqual(program.close(), 0)
        with wine.Program(show="minimized") as program:
            state = program.wait(lambda s: s["form"] and wine.form_window(s)["iconic"], "the form minimised")
            self.assertFalse(wine.form_window(state)["zoomed"])
            self.assertEqual(program.close(), 0)

    def test_scroll_bars_when_sized_below_the_content(self):
        m = wine.metrics()
        h = m["zero_height"]
        with wine.Program() as program:
            state = program.shown()
            names = ("Label1", "Label2", "Label3", "ListBox1", "Button1", "Button2")
            rects = {n: wine.child(state, n)["rect"] for n in names}
            form = wine.form_window(state)
            frame_w = form["rect"][2] - form["rect"][0] - state["form"]["client"][2]
            frame_h = form["rect"][3] - form["rect"][1] - state["form"]["client"][3]
            content_w, content_h = wine.scaled(wine.CONTENT[0], h), wine.scaled(wine.CONTENT[1], h)
            cases = [
                ("narrower", content_w - 40 + frame_w, content_h + 60 + frame_h, (True, False)),
                ("lower", content_w + 60 + frame_w, content_h - 40 + frame_h, (False, True)),
                ("both", 200, 200, (True, True)),
                ("back to its size", 290, 333, (False, False) if content_w + frame_w <= 290 and
                 content_h + frame_h <= 333 else None),
            ]
            for what, width, height, bars in cases:
                with self.subTest(what):
                    wine.reader("size", program.pid, width, height)
                    state = program.wait(lambda s: wine.form_window(s)["rect"][2] - wine.form_window(s)["rect"][0]
                                         == width, f"the form {width} wide")
                    if bars is not None:
                        state = program.wait(lambda s: (s["form"]["hscroll"], s["form"]["vscroll"]) == bars,
                                             f"scroll bars {bars} at {width}x{height}",
                                             timeout=10)
                    moved = {n: wine.child(state, n)["rect"] for n in names if wine.child(state, n)["rect"] != rects[n]}
                    self.assertEqual(moved, {}, f"laid out at {rects}")
                    for bar, shown in (("hscroll_info", state["form"]["hscroll"]), ("vscroll_info", state["form"]["vscroll"])):
                        info = state["form"][bar]
                        if shown and info is not None:
                            extent = content_w if bar == "hscroll_info" else content_h
                            self.assertEqual(info["max"] - info["min"] + 1, extent, f"{bar}: {info}")
            self.assertEqual(program.close(), 0)

    def test_alt_f4_ends_with_exit_code_0(self):
        with wine.Program() as program:
            state = program.ready()
            program.hover(2, 2, state)
            program.key("alt+F4")
            self.assertEqual(program.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
