"""The program as a native Wayland client of a real wlroots compositor, sway or labwc, on its headless
backend (scripts/with-sway, scripts/with-labwc): the window the compositor is asked to show, with the
desktop entry's app id; driven with real input, keys typed through the compositor's virtual keyboard
(wtype), and read through AT-SPI. What the compositor offers is read from the events wlr-randr gets
(its WAYLAND_DEBUG trace): every head of these backends has only wlroots' stand-in for a custom mode,
so the list stays empty, the reason is told once, and nothing changes or is stored. On Budgie's display
daemon, where the release has it: that it keeps a change made through the output management."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "ui"))

import e2e  # noqa: E402

COMPOSITOR = os.environ["SCREENMODES_TEST_COMPOSITOR"]
# Budgie's display daemon answers once it is past what it was doing (see the script).
ANSWERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "budgie-answers")
# libwayland writes an event as "[time] {queue} interface@id.event(args)" (name#id from 1.23 on, and the
# queue since 1.23); a request has "->" before the object.
EVENT = re.compile(r"^\[[^\]]*\] (?:\{[^}]*\} )?(\w+)[@#](\d+)\.(\w+)\((.*)\)$")


def heads():
    """[(name, enabled, [(width, height) of each mode it lists])] in the compositor's order. A mode's own
    size comes right after the mode is announced; wlroots' stand-in for a head without modes gets one
    only with the head's state, or none, and is not one of its modes."""
    trace = subprocess.run(["wlr-randr"], env=dict(os.environ, WAYLAND_DEBUG="client"), check=True,
                           capture_output=True, text=True).stderr
    found, head_of, mode_of, announced = [], {}, {}, None
    for line in trace.splitlines():
        m = EVENT.match(line)
        if not m or "-> " in line:
            continue
        interface, obj, event, args = m.groups()
        just, announced = announced, None
        if interface == "zwlr_output_manager_v1" and event == "head":
            head_of[re.search(r"[@#](\d+)", args).group(1)] = len(found)
            found.append(["", False, []])
        elif interface == "zwlr_output_head_v1" and obj in head_of:
            head = found[head_of[obj]]
            if event == "name":
                head[0] = args.strip('"')
            elif event == "enabled":
                head[1] = args == "1"
            elif event == "mode":
                announced = re.search(r"[@#](\d+)", args).group(1)
                mode_of[announced] = head
        elif interface == "zwlr_output_mode_v1" and event == "size" and obj in mode_of and just == obj:
            mode_of[obj][2].append(tuple(int(v) for v in args.split(", ")))
    assert found, trace
    return found


class WlrProgram(e2e.Program):
    """The program on the compositor's display, its Wayland trace on standard error: keys go through the
    compositor's virtual keyboard to the window it gave the keyboard focus, as a person's would."""

    def __init__(self, bus):
        super().__init__(bus, env={"WAYLAND_DEBUG": "client"})
        self.keyboard = None

    def __exit__(self, *exc):
        if self.keyboard:
            self.keyboard.kill()
            self.keyboard.wait()
        return super().__exit__(*exc)

    def key(self, *keys):
        # A seat without input devices has no keyboard: one virtual keyboard is kept for the whole test
        # (it would press Escape after an hour), so that the window has its keyboard, and the focus,
        # before the first key. Each wtype after it is a keyboard of its own on the same seat.
        if not self.keyboard:
            self.keyboard = subprocess.Popen(["wtype", "-s", "3600000", "-k", "Escape"])
            e2e.wait_until(lambda: re.search(r"wl_keyboard[@#]\d+\.enter\(", self.error_output()),
                           "the window to have the keyboard focus")
        for k in keys:
            e2e.run("wtype", "-k", k)

    def focus(self, name):
        """Tab, as a person would, until the component `name` has the focus."""
        e2e.wait_until(lambda: self.has_focus(name) or self.key("Tab"), f"{name} to take the focus",
                       interval=0.2)


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus()


def tearDownModule():
    bus.stop()


class OnWlroots(unittest.TestCase):
    def test_window_has_its_app_id_and_lists_what_the_compositor_offers_for_its_first_head(self):
        before = heads()
        # The current display is the first head that is on (sway 1.7's are all off here).
        listed = next((h[2] for h in before if h[1]), [])
        without = [h[0] for h in before if not h[2]]
        with WlrProgram(bus) as program:
            found = e2e.wait_until(lambda: re.search(r'xdg_toplevel[@#]\d+\.set_app_id\("([^"]*)"\)',
                                                     program.error_output()), "the window's app id")
            self.assertEqual(found.group(1), e2e.APP_ID)
            # The compositor's answer: the window is configured, and on sway its tree names it.
            e2e.wait_until(lambda: re.search(r"xdg_toplevel[@#]\d+\.configure\(", program.error_output()),
                           "the compositor to configure the window")
            if COMPOSITOR == "sway":
                e2e.wait_until(lambda: f'"app_id": "{e2e.APP_ID}"' in e2e.run("swaymsg", "-t", "get_tree"),
                               "sway's tree to hold the window")
            program.fail_if_ended()

            program.focus("Button1")
            program.key("space")
            # Each head without modes says why once, at the first listing.
            reasons = [f"screenmodes: wlroots: {name} lists no modes" for name in without]
            e2e.wait_until(lambda: all(r in program.error_output() for r in reasons) and
                           len(program.lines()) == len(listed), "the listing")
            self.assertEqual([tuple(int(v) for v in re.search(r"(\d+) x (\d+)", line).groups())
                              for line in program.lines()], listed)
            self.assertEqual([program.error_output().count(r) for r in reasons], [1] * len(reasons))
            self.assertEqual(heads(), before)
            self.assertEqual(e2e.files_under(program.config_dir), [])
            program.fail_if_ended()


@unittest.skipIf(COMPOSITOR != "labwc", "Budgie runs on labwc")
@unittest.skipUnless(shutil.which("org.buddiesofbudgie.Services"),
                     "Budgie's display daemon (budgie-desktop-services, Budgie 10.10 on labwc) is not installed")
class BudgiesDaemon(unittest.TestCase):
    """Budgie 10.10's display daemon as its session starts it (budgie-desktop sets BUDGIE_SESSION_VERSION,
    without which the daemon records nothing): it records what a client of labwc's output management
    changes in ~/.config/budgie-desktop/display-config-shim.toml, and applies that when it starts. So
    on Budgie the program keeps no store of its own (the same daemon with modes to switch:
    wlroots_service_compositor_budgie)."""

    def start_daemon(self, home):
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CURRENT_DESKTOP="Budgie", QT_QPA_PLATFORM="wayland", BUDGIE_SESSION_VERSION="10.10")
        out = e2e.run("dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1").split()
        env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.addCleanup(os.kill, int(out[1]), signal.SIGTERM)
        proc = subprocess.Popen(["org.buddiesofbudgie.Services"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

        def stop():
            proc.kill()
            proc.wait()

        self.addCleanup(stop)
        self.answers = lambda: subprocess.run([ANSWERS], env=env).returncode == 0
        # Past its start: a change made before that is applied but not recorded.
        e2e.wait_until(self.answers, "Budgie's daemon to answer on the bus")
        return stop

    def turned(self):
        text = e2e.run("wlr-randr")
        return re.search(r"Transform: (\S+)", text).group(1), re.search(r"Scale: (\S+)", text).group(1)

    def test_records_a_change_made_through_output_management_and_applies_it_when_it_starts(self):
        home = tempfile.mkdtemp(prefix="screenmodes-budgie-")
        self.addCleanup(shutil.rmtree, home, True)
        name = next(h for h in heads() if h[1])[0]
        store = os.path.join(home, ".config", "budgie-desktop", "display-config-shim.toml")

        def stored():
            try:
                with open(store) as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return re.findall(r"(?m)^scale = (\S+)$", text)[:1] + re.findall(r"(?m)^rotation = (\S+)$", text)[:1]

        stop = self.start_daemon(home)
        e2e.wait_until(lambda: stored() == ["1.0", "0"], "Budgie's daemon to write its store")
        # A change through the protocol, as the program makes one.
        e2e.run("wlr-randr", "--output", name, "--scale", "2", "--transform", "90")
        self.assertEqual(self.turned(), ("90", "2.000000"))
        e2e.wait_until(lambda: stored() == ["2.0", "1"], "Budgie's daemon to record the change")
        # Stopped only once it has written its store for every property of the change, not in between.
        e2e.wait_until(self.answers, "Budgie's daemon to have handled the change")

        # The next session: labwc back as it starts, then the daemon.
        stop()
        e2e.run("wlr-randr", "--output", name, "--scale", "1", "--transform", "normal")
        self.start_daemon(home)
        e2e.wait_until(lambda: self.turned() == ("90", "2.000000"), "the daemon's store to be applied")


if __name__ == "__main__":
    unittest.main()
