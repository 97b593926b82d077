#!/usr/bin/python3
"""A broken display service in GNOME's name: while mutter is not running, any program on the session
bus can own org.gnome.Mutter.DisplayConfig and answer anything. This one answers GetCurrentState with
one monitor whose modes are described wrongly in every way the interface allows, next to two sound
ones, and writes each ApplyMonitorsConfig it gets to a file, one "connector mode-id method" line per
monitor.

  impostor.py CALLS_FILE COMMAND [ARG...]

With IMPOSTOR_MONITOR=vrr the monitor is a sound one that can vary its rate, described as mutter 50
and later describe such a monitor: each mode twice, the second with "+vrr" in its id and a variable
refresh-rate mode (a virtual monitor of mutter's cannot offer that), the current one a variable one.

With IMPOSTOR_MONITOR=silent the monitor has two sound modes, and each GetCurrentState says the other
one is current, without MonitorsChanged: a client learns of that change only by asking again.

Owns the name on the session bus of its environment, empties CALLS_FILE, runs COMMAND (with
IMPOSTOR_CALLS naming that file) once it owns the name, answers while it runs, and exits with its
status.
"""

import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"

NAN, INF = float("nan"), float("inf")
# (id, width, height, refresh, current): the sound modes are "good-a" (current), "no-fixed-rate" (a
# rate of 0.0, as a mode without a fixed rate is given) and "good-b".
MODES = [
    ("good-a", 1280, 720, 60.0, True),
    ("no-fixed-rate", 1024, 768, 0.0, False),
    ("nan", 800, 600, NAN, False),
    ("inf", 800, 600, INF, False),
    ("negative-rate", 800, 600, -60.0, False),
    ("", 1024, 768, 60.0, False),
    ("width-5", -5, 480, 60.0, False),
    ("width0", 0, 480, 60.0, False),
    ("good-a", 640, 480, 60.0, False),
    ("good-b", 1920, 1080, 59.94, False),
]
VRR_MODES = [
    ("2560x1440@59.951", 2560, 1440, 59.951, False),
    ("2560x1440@59.951+vrr", 2560, 1440, 59.951, True),
    ("1920x1080@60.000", 1920, 1080, 60.0, False),
    ("1920x1080@60.000+vrr", 1920, 1080, 60.0, False),
]
SILENT_MODES = [
    ("good-a", 1280, 720, 60.0, False),
    ("good-b", 1920, 1080, 60.0, False),
]
if os.environ.get("IMPOSTOR_MONITOR") == "vrr":
    MODES = VRR_MODES
if os.environ.get("IMPOSTOR_MONITOR") == "silent":
    MODES = SILENT_MODES


def mode(mode_id, width, height, refresh, current):
    props = {"is-current": dbus.Boolean(True, variant_level=1)} if current else {}
    if mode_id.endswith("+vrr"):
        props["refresh-rate-mode"] = dbus.String("variable", variant_level=1)
    return dbus.Struct((mode_id, dbus.Int32(width), dbus.Int32(height), dbus.Double(refresh), dbus.Double(1.0),
                        dbus.Array([dbus.Double(1.0)], signature="d"), dbus.Dictionary(props, signature="sv")))


class DisplayConfig(dbus.service.Object):
    def __init__(self, bus, calls):
        super().__init__(bus, PATH)
        self.calls = calls
        self.answers = 0

    @dbus.service.method(NAME, in_signature="", out_signature="ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}")
    def GetCurrentState(self):
        modes = MODES
        if MODES is SILENT_MODES:
            current = self.answers % 2
            modes = [m[:4] + (i == current,) for i, m in enumerate(MODES)]
        self.answers += 1
        monitor = dbus.Struct((dbus.Struct(("DP-1", "vendor", "product", "serial")),
                               dbus.Array([mode(*m) for m in modes], signature="(siiddada{sv})"),
                               dbus.Dictionary({}, signature="sv")))
        logical = dbus.Struct((dbus.Int32(0), dbus.Int32(0), dbus.Double(1.0), dbus.UInt32(0), dbus.Boolean(True),
                               dbus.Array([dbus.Struct(("DP-1", "vendor", "product", "serial"))], signature="(ssss)"),
                               dbus.Dictionary({}, signature="sv")))
        return (dbus.UInt32(1), [monitor], [logical], dbus.Dictionary({"layout-mode": dbus.UInt32(2, variant_level=1)},
                                                                      signature="sv"))

    @dbus.service.method(NAME, in_signature="uua(iiduba(ssa{sv}))a{sv}", out_signature="")
    def ApplyMonitorsConfig(self, serial, method, logical_monitors, properties):
        with open(self.calls, "a") as f:
            for logical in logical_monitors:
                for connector, mode_id, _ in logical[5]:
                    f.write(f"{connector} {mode_id} {int(method)}\n")


def main():
    calls, command = sys.argv[1], sys.argv[2:]
    open(calls, "w").close()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = DisplayConfig(bus, calls)
    if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit("impostor.py: cannot own " + NAME)
    loop = GLib.MainLoop()
    child = subprocess.Popen(command, env=dict(os.environ, IMPOSTOR_CALLS=calls))
    status = []

    # GLib reaps the child itself, and hands over its wait status.
    def reap(pid, wait_status):
        status.append(os.waitstatus_to_exitcode(wait_status))
        loop.quit()

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, reap)
    loop.run()
    del service
    code = status[0]
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
