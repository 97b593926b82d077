"""Harness for the Windows program's tests: the real screenmodes.exe under Wine (a fresh prefix of
scripts/with-wine) on the test X server (scripts/with-xserver), driven with real input through XTEST
(xdotool) and read from another process through the Windows API by the tests' reader (reader.exe),
as a screen reader does. What the program should show is measured on the same Wine: Wine's own
enumeration, the font's text height and the system colours come from the reader, never from a table.

Everything started here is ended here, by its Windows process id or its process object.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))
import e2e  # noqa: E402  (the X server's side: pictures of the screen, RandR, waits)

EXE = os.environ.get("SCREENMODES_WIN_EXE", "")
CAPPED_EXE = os.environ.get("SCREENMODES_WIN_CAPPED_EXE", "")
READER = os.environ.get("SCREENMODES_WIN_READER", "")
LAUNCH = os.environ.get("SCREENMODES_WIN_LAUNCH", "")
TIMEOUT = e2e.TIMEOUT
wait_until = e2e.wait_until

# The form's components in creation order, with their classes and captions.
LABELS = {"Label1": "Режим", "Label2": "Разрешение х битность", "Label3": "Развертка"}
BUTTONS = {"Button1": "Поддерживаемые режимы", "Button2": "Установить режим"}
# The laid-out rectangles at 96 dpi and a text height of 13, as (left, top, width, height); a label's
# width and height are its caption's extent.
LAYOUT = {
    "Label1": (8, 8, None, None),
    "Label2": (64, 8, None, None),
    "Label3": (200, 8, None, None),
    "Bevel1": (0, 0, 281, 25),
    "Bevel4": (0, 240, 281, 65),
    "ListBox1": (0, 24, 281, 217),
    "Button1": (8, 248, 265, 25),
    "Button2": (8, 272, 265, 25),
}
CONTENT = (281, 305)  # the content's far right and bottom edges

WS_HSCROLL, WS_VSCROLL = 0x00100000, 0x00200000
WS_CAPTION, WS_SYSMENU, WS_THICKFRAME = 0x00C00000, 0x00080000, 0x00040000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX = 0x00020000, 0x00010000
WS_TABSTOP = 0x00010000
WS_EX_CONTEXTHELP, WS_EX_CLIENTEDGE, WS_EX_APPWINDOW, WS_EX_TOOLWINDOW = 0x400, 0x200, 0x40000, 0x80
LBS_SORT, LBS_MULTIPLESEL, LBS_NOINTEGRALHEIGHT, LBS_EXTENDEDSEL = 0x2, 0x8, 0x100, 0x800
BS_TYPEMASK, BS_PUSHBUTTON = 0xF, 0x0


def scaled(edge, h):
    """An edge laid out at text height 13, scaled to text height h: rounded, halves away from zero."""
    num = edge * h
    return (num + 6) // 13 if num >= 0 else -((-num + 6) // 13)


def title_of(exe):
    """The program's title by the class library's rule: its file name cut at the first full stop, every
    character after the first in lower case (the first stays as it is)."""
    name = os.path.basename(exe).split(".", 1)[0]
    return name[:1] + name[1:].lower()


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def reader(*args, check=True):
    """The reader's answer to a command, as parsed JSON."""
    r = subprocess.run(["wine", READER, *map(str, args)], capture_output=True, text=True, timeout=TIMEOUT)
    if r.returncode != 0:
        if not check:
            return None
        raise AssertionError(f"reader {' '.join(map(str, args))} failed ({r.returncode}): {r.stderr}")
    return json.loads(r.stdout)


def probe():
    """Wine's own enumeration (lines in the list's format), the current and the registry settings."""
    return reader("probe")


def metrics():
    """dpi, the form's font height, the height of "0" in it, the captions' widths, system colours."""
    return reader("metrics")


def skip_unless_built():
    missing = [p for p in (EXE, READER, LAUNCH) if not p or not os.path.exists(p)]
    if missing:
        raise unittest.SkipTest(f"not built: {missing}")


class Program:
    """screenmodes.exe under Wine, started by the tests' launcher with a show command; the launcher's
    exit code is the program's. Use as a context manager: the program is ended on the way out if a
    test did not end it."""

    def __init__(self, exe=None, show="normal"):
        self.exe = exe or EXE
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["wine", LAUNCH, show, wine_path(self.exe)], stdout=subprocess.PIPE,
                                     stderr=self.stderr, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.isdigit():
            self.proc.wait(timeout=TIMEOUT)
            raise AssertionError(f"the launcher did not start {self.exe}: {self.error_output()}")
        self.pid = int(line)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            reader("kill", self.pid, check=False)
            try:
                self.proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.stderr.close()

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def fail_if_ended(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"the program ended with {self.proc.returncode}:\n{self.error_output()}")

    # -- what the reader sees

    def state(self):
        self.fail_if_ended()
        return reader("windows", self.pid)

    def wait(self, predicate, what, timeout=TIMEOUT):
        """Reads the windows until predicate(state) holds; returns that state."""
        def check():
            s = self.state()
            return s if predicate(s) else None
        return wait_until(check, what, timeout=timeout, interval=0.02)

    def shown(self):
        """The state once the form is up and visible with its list box, the same in two reads in a row
        (Wine may answer a read made while it places a new window with a rectangle half set)."""
        last = [None]

        def settled(s):
            if not (s["form"] and s["form"]["list"] is not None and form_window(s)["visible"]):
                return False
            geometry = (form_window(s)["rect"], s["form"]["client"], [c["rect"] for c in s["form"]["children"]])
            same, last[0] = geometry == last[0], geometry
            return same

        return self.wait(settled, "the form to be shown")

    def ready(self):
        """The state once the form is shown and active with the focus inside it (ready for keys)."""
        return self.wait(lambda s: s["form"] and form_window(s)["visible"] and s["focus"] is not None
                         and s["active"] and s["active"]["class"] == "TForm1", "the form to be active")

    # -- real input, through XTEST

    def xwindow(self):
        """The X window that shows the form."""
        def find():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Form1$"],
                               capture_output=True, text=True)
            ids = r.stdout.split()
            return int(ids[0]) if ids else None
        return wait_until(find, "the form's X window")

    def click_at(self, x, y, state=None):
        """A click at the form's client point (x, y)."""
        ox, oy = (state or self.state())["form"]["origin"]
        e2e.run("xdotool", "mousemove", str(ox + x), str(oy + y), "click", "1")

    def hover(self, x, y, state=None):
        """The pointer moved to the form's client point (x, y)."""
        ox, oy = (state or self.state())["form"]["origin"]
        e2e.run("xdotool", "mousemove", str(ox + x), str(oy + y))

    def click(self, name, state=None):
        """A click in the middle of a child window's rectangle (by its caption or class)."""
        s = state or self.state()
        left, top, right, bottom = child(s, name)["rect"]
        self.click_at((left + right) // 2, (top + bottom) // 2, s)

    def key(self, *keys):
        """Key presses through XTEST, to the window that has the keyboard focus."""
        e2e.run("xdotool", "key", "--delay", "80", *keys)

    def type(self, text):
        e2e.run("xdotool", "type", "--delay", "80", text)

    # -- the end

    def close(self):
        """Sends WM_CLOSE to the form, as the close box does; returns the exit code."""
        reader("close", self.pid)
        return self.wait_exit()

    def wait_exit(self, timeout=TIMEOUT):
        return e2e.wait_exit(self.proc, timeout)


# Wine's own windows in every process that has a window: its input method's.
WINE_OWN_CLASSES = {"IME", "Wine IME", "MSCTFIME UI"}


def own_windows(state):
    """The process's top-level windows but Wine's own."""
    return [w for w in state["toplevel"] if w["class"] not in WINE_OWN_CLASSES]


def screen_is_x_screen(m):
    """Whether Wine's screen is the X screen pixel for pixel. Wine 10 scales its whole desktop by the
    prefix's dpi: at 120 dpi a 1024x768 X screen is a 1280x960 screen to its programs, and what X
    shows is their pictures resampled."""
    x = [int(n) for n in re.search(r"dimensions:\s+(\d+)x(\d+)", e2e.run("xdpyinfo")).groups()]
    return m["screen"] == x


def form_window(state):
    return next(w for w in state["toplevel"] if w["class"] == "TForm1")


NAMES = {**{caption: name for name, caption in LABELS.items()}, **{c: n for n, c in BUTTONS.items()}}


def child(state, name):
    """A child of the form by component name (Label1, ListBox1, Button2, ...)."""
    for c in state["form"]["children"]:
        if name == "ListBox1" and c["class"] == "ListBox":
            return c
        if NAMES.get(c["text"]) == name:
            return c
    raise AssertionError(f"the form has no {name}: {[(c['class'], c['text']) for c in state['form']['children']]}")


def focused(state):
    """The component name of the window with the keyboard focus (or its class)."""
    f = state["focus"]
    if f is None:
        return None
    if f["class"] == "ListBox":
        return "ListBox1"
    return NAMES.get(f["text"], f["class"])


def lines(state):
    return state["form"]["list"]["lines"]


def expected_rect(name, h, m):
    """Where a component must be, in the form's client coordinates, at text height h (m: metrics)."""
    left, top, width, height = LAYOUT[name]
    if name in LABELS:
        l, t = scaled(left, h), scaled(top, h)
        return [l, t, l + m["caption_widths"][list(LABELS).index(name)], t + m["zero_height"]]
    return [scaled(left, h), scaled(top, h), scaled(left + width, h), scaled(top + height, h)]


def screen():
    """A picture of the whole X screen."""
    return e2e.Shot()


def xrandr_current():
    """(width, height, rounded rate) of the X server's current mode on its primary output."""
    output, modes, current = e2e.randr()
    mode = next(m for m in modes if m.id == current)
    return mode.width, mode.height, mode.rate


def parse_line(line):
    """(number, width, height, bits, hz) of a list line."""
    m = re.fullmatch(r" Mode:(\d+) {10}(\d+) x (\d+) x (\d+) {22}(\d+) Hz", line)
    assert m, f"not a mode line: {line!r}"
    return tuple(int(g) for g in m.groups())
