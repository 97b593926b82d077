"""Harness for the end-to-end tests: the real executable on the test X server (DISPLAY is set by
scripts/with-xserver), driven with real input through XTEST (xdotool) and observed only from outside:
xrandr, the screen's pixels, and the accessibility tree that Qt exposes over AT-SPI.

Run with the system Python (/usr/bin/python3), which has pyatspi. Everything started here is stopped
here, by process id.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

EXE = os.environ.get("SCREENMODES_EXE", "")
XCLOSE = os.environ.get("SCREENMODES_XCLOSE", "")
# The program's desktop entry; a window's app id (Wayland) and WM_CLASS (X11) are its name.
DESKTOP_ENTRY = os.path.join(os.path.dirname(__file__), "..", "..", "data", "screenmodes.desktop")
APP_ID = os.path.basename(DESKTOP_ENTRY)[:-len(".desktop")]

# Generous, because the whole suite also runs under the sanitizers, two to three times slower, and
# on machines busy with other work (scripts/test-under-load): a wait ends as soon as its state is there.
TIMEOUT = 60.0

# The laid-out rectangles of the window's components, client coordinates: (left, top, width, height).
# Labels size themselves to their caption, so only their left, top and height are fixed.
LAYOUT = {
    "Label1": (8, 8, None, 13),
    "Label2": (64, 8, None, 13),
    "Label3": (200, 8, None, 13),
    "Bevel1": (0, 0, 281, 25),
    "Bevel4": (0, 240, 281, 65),
    "ListBox1": (0, 24, 281, 217),
    "Button1": (8, 248, 265, 25),
    "Button2": (8, 272, 265, 25),
}
CAPTIONS = {
    "Label1": "Режим",
    "Label2": "Разрешение х битность",
    "Label3": "Развертка",
    "Button1": "Поддерживаемые режимы",
    "Button2": "Установить режим",
}


def wait_exit(proc, timeout=TIMEOUT):
    """The exit code of a program that is to end by itself; a failure when it does not."""
    try:
        return proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program did not end within {timeout:.0f} s")


def wait_until(predicate, what, timeout=TIMEOUT, interval=0.05):
    """Polls predicate until it returns something true, and returns that; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def files_under(folder):
    return sorted(os.path.join(d, f) for d, _, files in os.walk(folder) for f in files)


def png_size(path):
    """(width, height) of a PNG file, from its header."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


# ---------------------------------------------------------------------------------------------- RandR


class Mode:
    def __init__(self, mode_id, name, width, height, rate, flags):
        self.id, self.name, self.width, self.height, self.rate, self.flags = (
            mode_id, name, width, height, rate, flags)

    def __repr__(self):
        return f"{self.name}({self.id:#x}, {self.rate} Hz)"


def rounded_rate(clock_hz, htotal, vtotal, flags):
    num, den = clock_hz, htotal * vtotal
    if "Interlace" in flags:
        num *= 2
    if "DoubleScan" in flags:
        den *= 2
    return (2 * num + den) // (2 * den) if num and den else 0


def randr():
    """The primary output as `xrandr --verbose` reports it: (output name, its modes in order, the id
    of the current mode)."""
    text = run("xrandr", "--verbose")
    output, modes, current, head = None, [], None, None
    for line in text.splitlines():
        m = re.match(r"(\S+) connected (primary )?", line)
        if m:
            if output and not m.group(2):
                break  # the primary output came first; stop at the next one
            output, modes, current = m.group(1), [], None
            continue
        if re.match(r"\S", line) and output:
            if modes:
                break
            continue
        m = re.match(r"\s+(\S+) \((0x[0-9a-f]+)\)\s+([\d.]+)MHz(.*)", line)
        if m and output:
            head = (m.group(1), int(m.group(2), 16), round(float(m.group(3)) * 1e6), m.group(4).split())
            if "*current" in head[3]:
                current = head[1]
            continue
        m = re.match(r"\s+h: width\s+(\d+) .*total\s+(\d+)", line)
        if m and head:
            hinfo = (int(m.group(1)), int(m.group(2)))
            continue
        m = re.match(r"\s+v: height\s+(\d+) .*total\s+(\d+)", line)
        if m and head:
            name, mode_id, clock, flags = head
            modes.append(Mode(mode_id, name, hinfo[0], int(m.group(1)),
                              rounded_rate(clock, hinfo[1], int(m.group(2)), flags), flags))
            head = None
    assert output and modes, "xrandr reports no connected output with modes:\n" + text
    return output, modes, current


def bits_per_pixel():
    """Bits per pixel of the root window's depth, which is the colour depth a mode is shown in."""
    text = run("xdpyinfo")
    depth = int(re.search(r"depth of root window:\s+(\d+)", text).group(1))
    return int(re.search(rf"depth {depth}, bits_per_pixel (\d+)", text).group(1))


def mode_line(number, mode, bits):
    return f" Mode:{number}          {mode.width} x {mode.height} x {bits}                      {mode.rate} Hz"


def set_mode(output, mode_id):
    run("xrandr", "--output", output, "--mode", hex(mode_id))


# ---------------------------------------------------------------------------------- the screen's pixels


class Shot:
    """A picture of the whole screen (of `display`, by default $DISPLAY's), or of one X window's own
    pixels (`window`: what the program drew, before any compositor shows it), as RGB pixels."""

    def __init__(self, display=None, window=None, ppm=None):
        """`ppm`: a picture taken otherwise (a file ImageMagick reads), in place of the screen's."""
        where = ["-display", display] if display else []
        source = ["-depth", "8", ppm] if ppm else ["import", *where, "-window", str(window or "root"), "-depth", "8"]
        if ppm:
            source.insert(0, "convert")
        data = subprocess.run([*source, "ppm:-"], check=True, capture_output=True).stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        self.width, self.height = int(m.group(1)), int(m.group(2))
        self.data = data[m.end():]

    def __call__(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def grey(self, x, y):
        return round(sum(self(x, y)) / 3)  # the look is grey; compare by brightness

    def crop(self, x, y, width, height):
        """The pixels of a rectangle, row by row, as bytes; the part inside the picture."""
        x0, x1 = max(x, 0), min(x + width, self.width)
        return b"".join(self.data[3 * (row * self.width + x0):3 * (row * self.width + x1)]
                        for row in range(max(y, 0), min(y + height, self.height)))

    def starts_client_area(self, x, y, scale=1):
        """Whether the window's client area begins at (x, y): the corner of its first bevel, a lowered
        box at (0, 0), is a long run of one grey (the shadow colour, the same in red, green and blue)
        along the top and down the left from there, other than the pixels just outside it. A window
        that a compositor still fades or scales in has no such corner: its colours are blended with
        what is behind it. Both runs end within the bevel (its right and bottom edges are its highlight,
        and a scroll bar may cover its right end), or at the picture's edge: a dark bar that merely goes
        on, as GNOME Shell's top bar does right of its clock's last digit, is no corner."""
        run_x, run_y = 200 * scale, 20 * scale
        if x + run_x > self.width or y + run_y > self.height:
            return False
        corner = self(x, y)
        _, _, bevel_width, bevel_height = LAYOUT["Bevel1"]
        return (corner[0] == corner[1] == corner[2] and sum(corner) < 3 * 200
                and (x == 0 or self(x - 1, y) != corner) and (y == 0 or self(x, y - 1) != corner)
                and all(self(x + i, y) == corner for i in range(run_x))
                and all(self(x, y + j) == corner for j in range(run_y))
                and (x + bevel_width * scale > self.width
                     or any(self(x + i, y) != corner for i in range(run_x, bevel_width * scale)))
                and (y + bevel_height * scale > self.height
                     or any(self(x, y + j) != corner for j in range(run_y, bevel_height * scale))))

    def find_client_origin(self, scale=1):
        """Where the window's client area begins (see starts_client_area). Only the corner is sought,
        so that a window that fails its layout (a scroll bar over the box's right end, say) is still
        found and its faults reported. None when it is not there."""
        d, width = self.data, self.width
        # From the second row and column on: what begins at the screen's edge is the desktop's.
        for y in range(1, self.height):
            for x in range(1, width - 1):
                i = 3 * (y * width + x)
                v = d[i]
                # What is cheap to test first: a dark grey with the same grey right of it.
                if v < 200 and v == d[i + 1] == d[i + 2] == d[i + 3] and self.starts_client_area(x, y, scale):
                    return x, y
        return None


def first_line_drawn(pixel):
    """Whether the list's first line is drawn, given the grey of client points: dark text on the
    list's white."""
    return sum(1 for x in range(4, 200) for y in range(26, 38) if pixel(x, y) < 100) > 20


def layout_edge_cases(client_width, face):
    """The window's laid-out edges as (what, client points, test of a grey value), given the face's
    grey: the bevels, the list's border and the buttons where they are drawn, and the window's face
    around them. For a client area client_width pixels wide."""
    shadow = lambda v: v < face - 30
    highlight = lambda v: v > face
    other = lambda v: v != face
    is_face = lambda v: v == face
    border = lambda v: v not in (face, 255)

    def along_x(xs, y):
        return [(x, y) for x in xs]

    def along_y(x, ys):
        return [(x, y) for y in ys]

    cases = [
        # A lowered box: top and left edges in the shadow colour, bottom and right in the highlight.
        # Where the list overlaps a bevel by a pixel, the list's border is on top.
        ("Bevel1 top edge", along_x(range(1, 280, 7), 0), shadow),
        ("Bevel1 left edge", along_y(0, range(1, 24, 3)), shadow),
        ("Bevel1 right edge", along_y(280, range(0, 24, 3)), highlight),
        ("right of Bevel1", along_y(281, range(0, 24, 3)), is_face),
        ("Bevel4 left edge", along_y(0, range(241, 304, 5)), shadow),
        ("Bevel4 right edge", along_y(280, range(241, 305, 5)), highlight),
        ("Bevel4 bottom edge", along_x(range(1, 281, 7), 304), highlight),
        ("right of Bevel4", along_y(281, range(241, 305, 5)), is_face),
        ("below Bevel4", along_x(range(0, client_width, 7), 305), is_face),
        # The list's sunken border: neither the face around it nor the white inside it.
        ("ListBox1 left border", along_y(0, range(25, 240, 9)), border),
        ("ListBox1 right border", along_y(280, range(25, 240, 9)), border),
        ("ListBox1 top border", along_x(range(1, 280, 9), 24), border),
        ("ListBox1 bottom border", along_x(range(1, 280, 9), 240), border),
        ("inside Bevel4, above Button1", along_x(range(8, 273, 9), 247), is_face),
        ("inside Bevel1, right of the headings", along_y(278, range(1, 24, 3)), is_face),
        # No scroll bar of the window's own: its right-hand strip and bottom row are bare face.
        ("right of the content", [(x, y) for x in range(281, client_width) for y in range(0, 305, 6)], is_face),
    ]
    for name in ("Button1", "Button2"):
        left, top, width, height = LAYOUT[name]
        mid_y = range(top + 5, top + height - 5, 3)
        cases += [
            (f"{name} left edge", along_y(left, mid_y), other),
            (f"left of {name}", along_y(left - 1, mid_y), is_face),
            (f"{name} right edge", along_y(left + width - 1, mid_y), other),
            (f"right of {name}", along_y(left + width, mid_y), is_face),
        ]
    mid_x = range(20, 262, 11)
    cases += [
        ("Button1 top edge", along_x(mid_x, 248), other),
        ("Button2 bottom edge", along_x(mid_x, 296), other),
        ("below Button2", along_x(mid_x, 297), is_face),
    ]
    return cases


def check_edges(test, pixel, client_width, face, shot_path):
    """Checks each of the laid-out edges (layout_edge_cases) as a subtest of `test`, in the grey
    values pixel(x, y) of client points; a failure names the screenshot at shot_path."""
    for what, points, expected in layout_edge_cases(client_width, face):
        with test.subTest(what):
            wrong = [(x, y, v) for x, y in points if not expected(v := pixel(x, y))]
            test.assertEqual(wrong, [], f"{what}: pixels (x, y, grey) off (face is {face}); see {shot_path}")


def save_picture(program, name, x, y, width, height, display=None):
    """Saves a rectangle of the screen (of `display`, by default $DISPLAY's) for people to look at,
    as `name` in SCREENMODES_SHOT_DIR, else in the program's configuration folder; returns the path."""
    folder = os.environ.get("SCREENMODES_SHOT_DIR") or program.config_dir
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    where = ["-display", display] if display else []
    run("import", *where, "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path)
    print(f"screenshot: {path}")
    return path


# ------------------------------------------------------------------------------ buses for accessibility


class AccessibilityBus:
    """A private session bus and the accessibility bus launcher on it, for one test module. The
    reading side (this process) uses it through pyatspi; programs started by the tests get the session
    bus's address and QT_LINUX_ACCESSIBILITY_ALWAYS_ON, and never AT_SPI_BUS_ADDRESS, with which Qt
    would not turn its accessibility on. With use_session_bus, the launcher goes on the session bus
    already in the environment instead (a GNOME test bed's, where the display configuration is)."""

    def __init__(self, use_session_bus=False):
        if use_session_bus:
            self.address, self.bus_pid = os.environ["DBUS_SESSION_BUS_ADDRESS"], None
        else:
            out = run("dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1").split()
            self.address, self.bus_pid = out[0], int(out[1])
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        # The reader stays on the accessibility bus: libatspi asks each application it meets for a
        # peer-to-peer address (GetApplicationBusAddress), which Qt does not offer, and Qt 6.11 logs a
        # warning for the call into the program's standard error. libatspi 2.61 and later leave the
        # question out when told so; older ones are met only by Qt versions that answer it quietly.
        os.environ["ATSPI_DISABLE_P2P"] = "1"
        # The launcher names its bus's socket after the display, in the runtime folder: one of its own,
        # so that a launcher of the desktop's own (mutter 50 starts one on its session bus once an X
        # client comes to its Xwayland) cannot take the same socket's place. Its own process group, so
        # that the accessibility bus it starts goes with it.
        self.launcher_runtime = tempfile.mkdtemp(prefix="screenmodes-a11y-")
        self.launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher"], start_new_session=True,
                                         env=dict(os.environ, XDG_RUNTIME_DIR=self.launcher_runtime),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The reader is told this launcher's bus: libatspi would first take the one an X server's root
        # window names, which may be another launcher's.
        os.environ["AT_SPI_BUS_ADDRESS"] = wait_until(self._a11y_address, "the accessibility bus's address")
        import pyatspi  # only now: it connects to the bus named in the environment

        self.pyatspi = pyatspi

    def _a11y_address(self):
        # Asked only once the launcher holds the name: a call to a name without an owner would have the
        # bus start another launcher.
        owned = subprocess.run(["gdbus", "call", "--session", "--timeout", "5", "--dest", "org.freedesktop.DBus",
                                "--object-path", "/org/freedesktop/DBus", "--method",
                                "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"],
                               capture_output=True, text=True)
        if "true" not in owned.stdout:
            return None
        r = subprocess.run(["gdbus", "call", "--session", "--timeout", "5", "--dest", "org.a11y.Bus",
                            "--object-path", "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
                           capture_output=True, text=True)
        found = re.match(r"^\('(.*)',\)$", r.stdout.strip()) if r.returncode == 0 else None
        return found.group(1) if found else None

    def stop(self):
        try:
            os.killpg(self.launcher.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.launcher.wait(timeout=10)
        shutil.rmtree(self.launcher_runtime, ignore_errors=True)
        if self.bus_pid is None:
            return
        try:
            os.kill(self.bus_pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def application(self, pid):
        """The accessible application of process pid."""

        def find():
            desktop = self.pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:
                    continue
            return None

        return wait_until(find, f"the accessible application of process {pid}")


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


# ----------------------------------------------------------------------------------------- the program

_runtime_dir = None


def runtime_dir():
    global _runtime_dir
    if _runtime_dir is None:
        _runtime_dir = tempfile.mkdtemp(prefix="screenmodes-run-")  # mode 0700, which Qt insists on
        import atexit

        atexit.register(shutil.rmtree, _runtime_dir, True)
    return _runtime_dir



class Program:
    """The real executable, started on the test X server. Use as a context manager: the process is
    ended on the way out if a test did not end it."""

    def __init__(self, bus=None, env=None, config_dir=None):
        self.bus = bus
        self.config_dir = config_dir or tempfile.mkdtemp(prefix="screenmodes-e2e-")
        self._own_config = config_dir is None
        environment = dict(os.environ)
        environment.pop("AT_SPI_BUS_ADDRESS", None)
        environment.pop("SCREENMODES_SIMULATED_MODES", None)
        environment.pop("QT_QPA_PLATFORM", None)
        environment["XDG_CONFIG_HOME"] = self.config_dir
        # A desktop session always has a runtime folder; without one Qt says so on standard error.
        if not os.environ.get("XDG_RUNTIME_DIR"):
            environment["XDG_RUNTIME_DIR"] = runtime_dir()
        if bus:
            environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        environment.update(env or {})
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([EXE], env=environment, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self._window = None
        self._app = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.stderr.close()
        if self._own_config:
            shutil.rmtree(self.config_dir, ignore_errors=True)

    def fail_if_ended(self):
        """Fails, with what the program wrote on standard error, when it has ended before showing its
        window."""
        if self.proc.poll() is not None:
            raise AssertionError(f"the program ended with {self.proc.returncode} before showing its window:\n"
                                 f"{self.error_output()}")

    def error_output(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    # -- the window, as the X server sees it

    def window(self):
        """The id of the main window once it is mapped, and its client area's top-left corner."""
        if self._window is None:
            def find():
                self.fail_if_ended()
                # --all: xdotool takes a window matching either condition by default, and mutter 48's
                # frame (drawn by a client of its own, mutter-x11-frames) bears the window's title too.
                r = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.proc.pid),
                                    "--name", "^Form1$"], capture_output=True, text=True)
                ids = r.stdout.split()
                return int(ids[0]) if ids else None

            wid = wait_until(find, "the main window to be mapped")
            info = run("xwininfo", "-id", str(wid))
            x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
            y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
            self._window = (wid, x, y)
        return self._window

    def origin(self):
        return self.window()[1:]

    def wait_drawn(self):
        """Waits until the program has drawn its client area in its window's own pixels, as a person
        clicks what they see: a window manager may drop a click that comes as soon as the window is
        mapped, before it shows the window (mutter 48 on X11 does). Where there is no picture of the
        screen to look at (Xwayland), this is all a test can tell of the window being shown."""
        wid = self.window()[0]
        wait_until(lambda: not self.fail_if_ended() and Shot(window=wid).starts_client_area(0, 0),
                   "the window to be drawn")

    def wait_error_output(self, text, what):
        """Waits until standard error holds `text`, and returns all of it. Fails at once when the
        program has ended, and on a time-out says where the pointer was, since the usual cause is an
        input event that did not reach the window."""
        def written():
            out = self.error_output()
            if text in out:
                return out
            if self.proc.poll() is not None:  # a program that wrote it and then ended has it above
                raise AssertionError(f"the program ended with {self.proc.returncode} while waiting for {what}:\n"
                                     f"{self.error_output()}")
            return None

        try:
            return wait_until(written, what)
        except AssertionError as e:
            if self.proc.poll() is not None:
                raise
            pointer = subprocess.run(["xdotool", "getmouselocation"], capture_output=True, text=True).stdout.strip()
            raise AssertionError(f"{e}; the pointer is at {pointer} (the window at {self.origin()}); "
                                 f"standard error so far:\n{self.error_output()}") from None

    def picture(self, ready=None, what="the window's picture on the screen"):
        """Waits until the window's picture is on the screen, and returns a Shot of the screen: the
        program has drawn its client area (it begins with the first bevel's corner, and ready(grey of a
        client point) holds, when given), the same in two successive grabs of the window's own pixels,
        and the screen shows exactly that there. A compositing window manager shows a window some
        time after the program drew it, and fades it in."""
        wid, x, y = self.window()

        def settled():
            self.fail_if_ended()
            own = Shot(window=wid)
            if not own.starts_client_area(0, 0) or (ready and not ready(own.grey)):
                return None
            screen = Shot()
            if Shot(window=wid).data != own.data:
                return None
            return screen if screen.crop(x, y, own.width, own.height) == own.data else None

        return wait_until(settled, what)

    def window_size(self):
        info = run("xwininfo", "-id", str(self.window()[0]))
        return (int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1)))

    # -- real input

    def click_at(self, x, y, button=1):
        """A click at client coordinates (x, y), through XTEST."""
        ox, oy = self.origin()
        # No --sync: it waits for a motion event that never comes when the pointer is already there.
        run("xdotool", "mousemove", str(ox + x), str(oy + y), "click", str(button))

    def click(self, name):
        """A click in the middle of a component's laid-out rectangle."""
        left, top, width, height = LAYOUT[name]
        self.click_at(left + width // 2, top + height // 2)

    def key(self, *keys):
        """Key presses through XTEST, to the window that has the keyboard focus."""
        run("xdotool", "key", "--delay", "80", *keys)

    def has_focus(self, name):
        """Whether the component `name` has the keyboard focus, as the accessibility tree says."""
        pyatspi = self.bus.pyatspi
        if name == "ListBox1":
            node = self.list_node()
        else:
            node = next(n for n in self.nodes(pyatspi.ROLE_PUSH_BUTTON) if n.name == CAPTIONS[name])
        return node.getState().contains(pyatspi.STATE_FOCUSED)

    def close(self):
        """Closes the window the way a window manager's close button does; returns the exit code."""
        run(XCLOSE, str(self.window()[0]))
        return self.wait_exit()

    def wait_exit(self, timeout=TIMEOUT):
        return wait_exit(self.proc, timeout)

    # -- the accessibility tree

    def app(self):
        assert self.bus, "start the program with an AccessibilityBus to read its widgets"
        if self._app is None:
            self._app = self.bus.application(self.proc.pid)
        return self._app

    def nodes(self, role):
        return [n for n in walk(self.app()) if n.getRole() == role]

    def list_node(self):
        lists = wait_until(lambda: self.nodes(self.bus.pyatspi.ROLE_LIST), "the list in the accessibility tree")
        assert len(lists) == 1, f"expected one list, found {len(lists)}"
        return lists[0]

    def items(self):
        """The list's items, as accessible objects."""
        node = self.list_node()
        role = self.bus.pyatspi.ROLE_LIST_ITEM
        return [c for c in (node.getChildAtIndex(i) for i in range(node.childCount)) if c and c.getRole() == role]

    def lines(self):
        return [item.name for item in self.items()]

    def component_rects(self):
        """Every component's rectangle by name, from the accessibility tree (None where missing)."""
        pyatspi = self.bus.pyatspi
        nodes = {n.name: n for n in self.nodes(pyatspi.ROLE_PUSH_BUTTON) + self.nodes(pyatspi.ROLE_LABEL)}
        rects = {name: self.extents(nodes[caption]) if caption in nodes else None
                 for name, caption in CAPTIONS.items()}
        rects["ListBox1"] = self.extents(self.list_node())
        return rects

    def window_scroll_bars(self):
        """The rectangles of the window's own scroll bars that show (not the list's)."""
        pyatspi = self.bus.pyatspi
        bars = []
        for bar in self.nodes(pyatspi.ROLE_SCROLL_BAR):
            ancestor, in_list = bar.parent, False
            while ancestor is not None and not in_list:
                in_list = ancestor.getRole() == pyatspi.ROLE_LIST
                ancestor = ancestor.parent
            if not in_list and bar.getState().contains(pyatspi.STATE_SHOWING):
                bars.append(self.extents(bar))
        return bars

    def layout_faults(self, client_size=None):
        """What differs from the layout in the accessibility tree: components away from their
        laid-out rectangles (labels size themselves, so their width is free) and, given the client
        area's size, components not wholly inside it and scroll bars of the window's own. Empty when
        all is as laid out."""
        faults = []
        for name, rect in self.component_rects().items():
            if rect is None:
                faults.append(f"{name}: not in the accessibility tree")
                continue
            x, y, w, h = rect
            left, top, width, height = LAYOUT[name]
            if (x, y, h) != (left, top, height) or (width is not None and w != width):
                faults.append(f"{name}: at {rect}, laid out at {LAYOUT[name]}")
            if client_size and (x < 0 or y < 0 or x + w > client_size[0] or y + h > client_size[1]):
                faults.append(f"{name}: {rect} not wholly inside the client area {client_size}")
        if client_size:
            faults += [f"a scroll bar shows at {bar}" for bar in self.window_scroll_bars()]
        return faults

    def wait_lines(self, count):
        """Waits until the list holds `count` lines, and returns them."""
        got = []

        def enough():
            got[:] = self.lines()
            return len(got) >= count

        wait_until(enough, f"{count} lines in the list (it has {len(got)})")
        return got

    def extents(self, node):
        """A node's rectangle in client coordinates."""
        e = node.queryComponent().getExtents(self.bus.pyatspi.DESKTOP_COORDS)
        ox, oy = self.origin()
        return (e.x - ox, e.y - oy, e.width, e.height)

    def select_line(self, index):
        """Selects line `index` with the mouse, as a person does: scrolls the list with the wheel until
        the line is in view, then clicks it."""
        left, top, width, height = LAYOUT["ListBox1"]
        for _ in range(400):
            x, y, w, h = self.extents(self.items()[index])
            if y >= top + 1 and y + h <= top + height - 1:
                self.click_at(x + min(w, width - 20) // 2, y + h // 2)
                node = self.items()[index]
                wait_until(lambda: node.getState().contains(self.bus.pyatspi.STATE_SELECTED),
                           f"line {index} to be selected")
                return
            wheel = 5 if y + h > top + height - 1 else 4
            self.click_at(left + width // 2, top + height // 2, button=wheel)
            # One notch at a time, each waited for: notches sent ahead of the list would overshoot.
            wait_until(lambda: self.extents(self.items()[index])[1] != y, f"the list to scroll towards line {index}")
        raise AssertionError(f"line {index} never came into view")

    def error_box(self):
        """The text of the error box that the program shows, once it is shown: (caption, message)."""
        pyatspi = self.bus.pyatspi

        def find():
            for node in walk(self.app()):
                if node.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                    texts = [n.name for n in walk(node) if n.getRole() == pyatspi.ROLE_LABEL and n.name]
                    return node, texts
            return None

        return wait_until(find, "the error box")


class ShellScreen:
    """The screen of a headless GNOME Shell (scripts/with-gnome-wayland --screen on mutter 50 and later),
    which has no display of its own to look at or to type into: pictures are the shell's own
    screenshots (org.gnome.Shell.Screenshot, which a shell in unsafe mode takes for anyone), input is a
    virtual pointer and keyboard of mutter's remote desktop interface, the pointer placed on the
    monitor through a screen cast stream of it in the same session, as a remote desktop client does.
    Positions are the stage's (the host display's of a nested mutter, in physical pixels there)."""

    REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
    SCREEN_CAST = "org.gnome.Mutter.ScreenCast"
    BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT
    # The X keysyms of the keys the tests press (xdotool's names).
    KEYSYMS = {"Tab": 0xff09, "space": 0x20, "Return": 0xff0d, "Escape": 0xff1b, "Up": 0xff52, "Down": 0xff54,
               "Left": 0xff51, "Right": 0xff53, "Home": 0xff50, "End": 0xff57, "Page_Up": 0xff55,
               "Page_Down": 0xff56, "shift": 0xffe1, "ctrl": 0xffe3, "alt": 0xffe9}

    def __init__(self, connector):
        import dbus

        self.dbus = dbus
        self.bus = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
        self.folder = tempfile.mkdtemp(prefix="screenmodes-shots.")
        self.count = 0
        self.connector = connector
        self.open()

    def open(self):
        """A remote desktop session with a stream of the monitor, for the virtual pointer and keyboard.
        A change of the monitor's mode ends the stream ("Unknown stream"): then another is opened."""
        dbus = self.dbus
        desktop = dbus.Interface(self.bus.get_object(self.REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop"),
                                 self.REMOTE_DESKTOP)
        session_object = self.bus.get_object(self.REMOTE_DESKTOP, desktop.CreateSession())
        self.session = dbus.Interface(session_object, self.REMOTE_DESKTOP + ".Session")
        session_id = dbus.Interface(session_object, dbus.PROPERTIES_IFACE).Get(self.REMOTE_DESKTOP + ".Session",
                                                                              "SessionId")
        cast = dbus.Interface(self.bus.get_object(self.SCREEN_CAST, "/org/gnome/Mutter/ScreenCast"),
                              self.SCREEN_CAST)
        cast_session = dbus.Interface(
            self.bus.get_object(self.SCREEN_CAST, cast.CreateSession(
                dbus.Dictionary({"remote-desktop-session-id": session_id}, signature="sv"))),
            self.SCREEN_CAST + ".Session")
        self.stream = cast_session.RecordMonitor(self.connector, dbus.Dictionary({}, signature="sv"))
        self.session.Start()
        # The first press of a new virtual pointer never reaches a window (seen on GNOME Shell 50): it
        # is made here, on the empty desktop in the screen's bottom left corner (the tests' window
        # opens in the middle); and likewise a first key, a shift alone.
        height = self.eval("global.stage.height")
        self.move(2, height - 3)
        self.button(1, True)
        self.button(1, False)
        self.key("shift")

    def stop_session(self):
        try:
            self.session.Stop()
        except self.dbus.DBusException:
            pass

    def stop(self):
        self.stop_session()
        shutil.rmtree(self.folder, ignore_errors=True)

    def eval(self, script):
        """The value of a script run in the shell (which hands it over as JSON)."""
        shell = self.dbus.Interface(self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")
        ok, out = shell.Eval(script)
        if not ok:
            raise AssertionError(f"the shell could not run {script!r}: {out}")
        return json.loads(out) if out else None

    def picture_file(self):
        self.count += 1
        path = os.path.join(self.folder, f"{self.count}.png")
        shot = self.dbus.Interface(self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell/Screenshot"),
                                   "org.gnome.Shell.Screenshot")
        ok, used = shot.Screenshot(False, False, path)
        if not ok:
            raise AssertionError("the shell took no screenshot")
        return str(used)

    def shot(self):
        path = self.picture_file()
        try:
            return Shot(ppm=path)
        finally:
            os.unlink(path)

    def save(self, path, x, y, width, height):
        picture = self.picture_file()
        run("convert", picture, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path)
        os.unlink(picture)

    def move(self, x, y):
        """Moves the pointer, and waits until the shell has it there: the motion reaches it a moment
        later, and a press before that would land where the pointer was. It comes to rest from one
        pixel beside, as a hand does: a window the pointer has just entered takes its first press for
        the entering alone (Qt's buttons on a headless GNOME Shell 50 did)."""
        def reach(px, py):
            def there():
                try:
                    self.session.NotifyPointerMotionAbsolute(self.stream, self.dbus.Double(px), self.dbus.Double(py))
                except self.dbus.DBusException:
                    self.stop_session()
                    self.open()
                    return False
                return self.eval("global.get_pointer().slice(0, 2)") == [int(px), int(py)]

            wait_until(there, f"the pointer at {px}, {py}")

        reach(x + 1 if x < 1 else x - 1, y)
        time.sleep(0.05)
        reach(x, y)
        time.sleep(0.05)

    def button(self, number, pressed):
        self.session.NotifyPointerButton(self.dbus.Int32(self.BUTTONS[number]), self.dbus.Boolean(pressed))

    def key(self, name, delay=0.08):
        """A key as xdotool names it, with modifiers ("shift+Tab"), pressed and released."""
        parts = name.split("+")
        syms = [self.KEYSYMS.get(p, ord(p) if len(p) == 1 else None) for p in parts]
        if None in syms:
            raise AssertionError(f"no keysym known for {name!r}")
        for sym in syms:
            self.session.NotifyKeyboardKeysym(self.dbus.UInt32(sym), self.dbus.Boolean(True))
        for sym in reversed(syms):
            self.session.NotifyKeyboardKeysym(self.dbus.UInt32(sym), self.dbus.Boolean(False))
        time.sleep(delay)

    def xdotool(self, *args):
        """The few xdotool commands the tests give (mousemove, mousedown, mouseup, click, key), made
        with the virtual pointer and keyboard."""
        args = list(args)
        while args:
            command = args.pop(0)
            if command == "mousemove":
                self.move(int(args.pop(0)), int(args.pop(0)))
            elif command in ("mousedown", "mouseup"):
                self.button(int(args.pop(0)), command == "mousedown")
            elif command == "click":
                number = int(args.pop(0))
                self.button(number, True)
                time.sleep(0.05)
                self.button(number, False)
            elif command == "key":
                delay = 0.08
                if args and args[0] == "--delay":
                    args.pop(0)
                    delay = int(args.pop(0)) / 1000
                while args:
                    self.key(args.pop(0), delay)
            else:
                raise AssertionError(f"no virtual input for xdotool {command}")

    DIALOG = """(() => { const St = imports.gi.St; let title = false, at = null;
        const walk = a => { if (!a.mapped) return;
            if (a instanceof St.Label && a.text === "Keep these display settings?") title = true;
            if (a instanceof St.Button && a.label === LABEL) {
                const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size();
                at = [Math.round(x + w / 2), Math.round(y + h / 2)]; }
            a.get_children().forEach(walk); };
        walk(global.stage); return title ? at : null; })()"""

    def answer_display_dialog(self, label="Keep Changes"):
        """Clicks the button of that label in the shell's "Keep these display settings?", once it
        shows, again until the dialog is gone (a click before the dialog takes input is lost)."""
        def button():
            """None once the dialog is gone; [None, None] for a button not yet given its place."""
            return self.eval(self.DIALOG.replace("LABEL", json.dumps(label)))

        def find():
            at = button()
            return at if at and None not in at else None

        wait_until(find, f"the shell's display dialog with {label!r}")

        def answered():
            at = button()
            if at is None:
                return True
            if None in at:
                return False
            self.move(*at)
            self.button(1, True)
            self.button(1, False)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline:
                if button() is None:
                    return True
                time.sleep(0.05)
            return False

        wait_until(answered, "the dialog to take the answer")


class WaylandProgram(Program):
    """The real executable as a native Wayland client of the nested GNOME that scripts/with-gnome-wayland
    runs. Wayland tells no client where a window is, so the client area is found in the pixels of the
    host display that shows mutter's output; input is real, through XTEST on that host display, which
    mutter takes as its own pointer and keyboard. Through AT-SPI the window is at (0, 0): every
    component's extents are in the client area's logical pixels. `scale` is the monitor's."""


    def __init__(self, bus=None, env=None, scale=1):
        # A nested mutter's host display, or else a headless shell's screen (see ShellScreen).
        self.host = os.environ.get("SCREENMODES_TEST_HOST_DISPLAY")
        self.screen = None if self.host else ShellScreen(os.environ["SCREENMODES_TEST_MONITORS"].split()[0])
        self.scale = scale
        self._origin = None
        # The desktop before the window is on it: what differs from it around the client area is the
        # window's decoration (see decoration).
        self._desktop = self.shot()
        self.borders = None
        super().__init__(bus, env=env)

    def __exit__(self, *exc):
        try:
            return super().__exit__(*exc)
        finally:
            if self.screen:
                self.screen.stop()

    def shot(self):
        return self.screen.shot() if self.screen else Shot(self.host)

    def save_picture(self, name, x, y, width, height):
        """save_picture, of the host display or the shell's screen."""
        if not self.screen:
            return save_picture(self, name, x, y, width, height, self.host)
        folder = os.environ.get("SCREENMODES_SHOT_DIR") or self.config_dir
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, name)
        self.screen.save(path, x, y, width, height)
        print(f"screenshot: {path}")
        return path

    def keep_display_change(self):
        """Answers the shell's question after a stored change with "Keep Changes", where a shell asks
        (a headless one; a nested mutter alone asks nothing)."""
        if self.screen:
            self.screen.answer_display_dialog("Keep Changes")

    def origin(self, fresh=False):
        """The client area's top-left corner on the host display, in its (physical) pixels, once the
        window stays there (see picture); found again when fresh."""
        if self._origin is None or fresh:
            self.picture()
        return self._origin

    def decoration(self, shot, origin):
        """The decoration drawn around the client area at origin, as (left, top, right, bottom) in the
        host's pixels: how far the pixels differ from the desktop's, out from each side of the client
        area (a compositor's shadow around the window included) (whose size the window reports through AT-SPI; without it, the least the layout takes).
        Each side is the farthest of a few lines across it, so that a caption's text or a button on
        the title bar that happens to match the desktop does not cut it short."""
        s, (ox, oy) = self.scale, origin
        width, height = self.window_size() if self.bus else (282, 306)
        width, height = width * s, height * s
        desktop = self._desktop

        def reach(points):
            n = 0
            for x, y in points:
                if not (0 <= x < shot.width and 0 <= y < shot.height) or shot(x, y) == desktop(x, y):
                    break
                n += 1
            return n

        rows = [oy + height * k // 5 for k in range(1, 5)]
        columns = [ox + width * k // 7 for k in range(1, 7)]
        return (max(reach((ox - 1 - i, y) for i in range(shot.width)) for y in rows),
                max(reach((x, oy - 1 - i) for i in range(shot.height)) for x in columns),
                max(reach((ox + width + i, y) for i in range(shot.width)) for y in rows),
                max(reach((x, oy + height + i) for i in range(shot.height)) for x in columns))

    def frame_rect(self):
        """The window with its decoration, as (x, y, width, height) on the host display, as the last
        picture showed it."""
        ox, oy = self.origin()
        left, top, right, bottom = self.borders
        width, height = self.window_size() if self.bus else (282, 306)
        return ox - left, oy - top, width * self.scale + left + right, height * self.scale + top + bottom

    def picture(self, ready=None, what="the window's picture on the screen"):
        """Waits until mutter shows the window whole and in one place, and returns a Shot of the host
        display: the client area begins with its first bevel's corner (which a window still fading or
        scaling in lacks), ready(grey of a client point, in laid-out pixels) holds when given, and two
        successive grabs show the window, with the decoration drawn around it (measured in each grab),
        at the same place and the same."""
        s = self.scale

        def find(shot):
            if self._origin and shot.starts_client_area(*self._origin, s):
                return self._origin
            return shot.find_client_origin(s)

        def settled():
            self.fail_if_ended()
            first = self.shot()
            origin = find(first)
            if origin is None:
                return None
            ox, oy = origin
            if ready and not ready(lambda x, y: first.grey(ox + x * s, oy + y * s)):
                return None
            second = self.shot()
            frame = self.decoration(first, origin)
            if find(second) != origin or self.decoration(second, origin) != frame:
                return None
            left, top, right, bottom = frame
            width, height = self.window_size() if self.bus else (282, 306)
            window = (ox - left, oy - top, width * s + left + right, height * s + top + bottom)
            if second.crop(*window) != first.crop(*window):
                return None
            self._origin, self.borders = origin, frame
            return second

        return wait_until(settled, what)

    def window(self):
        raise AssertionError("a Wayland window has no X window id")

    def window_size(self):
        """The client area's size, as the window reports it through AT-SPI (logical pixels)."""
        frames = wait_until(lambda: [n for n in walk(self.app()) if n.name == "Form1"], "the window")
        e = frames[0].queryComponent().getExtents(self.bus.pyatspi.DESKTOP_COORDS)
        return e.width, e.height

    def extents(self, node):
        e = node.queryComponent().getExtents(self.bus.pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)

    def xdotool(self, *args):
        if self.screen:
            self.screen.xdotool(*args)
        else:
            run("xdotool", *args, env=dict(os.environ, DISPLAY=self.host))

    def click_at(self, x, y, button=1):
        ox, oy = self.origin()
        self.xdotool("mousemove", str(ox + x * self.scale), str(oy + y * self.scale), "click", str(button))

    def key(self, *keys):
        self.xdotool("key", "--delay", "80", *keys)
