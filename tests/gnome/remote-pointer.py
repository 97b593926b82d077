#!/usr/bin/python3
"""A person's click on a headless GNOME Shell: a virtual pointer of mutter's remote desktop interface
(org.gnome.Mutter.RemoteDesktop on the session bus), the pointer placed on a monitor through a screen
cast stream of that monitor in the same session, as a remote desktop client does.

  remote-pointer.py click CONNECTOR X Y     moves the pointer to (X, Y) of that monitor (its logical
                                            pixels), waits until the shell has it there, and presses
                                            and releases the left button
"""

import sys
import time

import dbus

REMOTE_DESKTOP = "org.gnome.Mutter.RemoteDesktop"
SCREEN_CAST = "org.gnome.Mutter.ScreenCast"
BTN_LEFT = 0x110


def shell_pointer(bus):
    shell = dbus.Interface(bus.get_object("org.gnome.Shell", "/org/gnome/Shell"), "org.gnome.Shell")
    ok, out = shell.Eval("global.get_pointer().slice(0, 2).join(' ')")
    return out.strip('"') if ok else ""


def click(connector, x, y):
    bus = dbus.SessionBus()
    desktop = dbus.Interface(bus.get_object(REMOTE_DESKTOP, "/org/gnome/Mutter/RemoteDesktop"), REMOTE_DESKTOP)
    session_path = desktop.CreateSession()
    session_object = bus.get_object(REMOTE_DESKTOP, session_path)
    session = dbus.Interface(session_object, REMOTE_DESKTOP + ".Session")
    session_id = dbus.Interface(session_object, dbus.PROPERTIES_IFACE).Get(REMOTE_DESKTOP + ".Session", "SessionId")
    cast = dbus.Interface(bus.get_object(SCREEN_CAST, "/org/gnome/Mutter/ScreenCast"), SCREEN_CAST)
    cast_session = dbus.Interface(
        bus.get_object(SCREEN_CAST, cast.CreateSession(dbus.Dictionary({"remote-desktop-session-id": session_id},
                                                                        signature="sv"))),
        SCREEN_CAST + ".Session")
    stream = cast_session.RecordMonitor(connector, dbus.Dictionary({}, signature="sv"))
    session.Start()
    try:
        # The motion reaches the shell's pointer a moment later; the button only once it is there, so
        # that the press lands where it was aimed. A deadline, not a count of tries.
        deadline = time.monotonic() + 30
        while True:
            session.NotifyPointerMotionAbsolute(stream, dbus.Double(x), dbus.Double(y))
            if shell_pointer(bus) == f"{round(x)} {round(y)}":
                break
            if time.monotonic() > deadline:
                sys.exit(f"remote-pointer.py: the pointer never reached {x} {y} (at {shell_pointer(bus)})")
            time.sleep(0.05)
        session.NotifyPointerButton(dbus.Int32(BTN_LEFT), dbus.Boolean(True))
        session.NotifyPointerButton(dbus.Int32(BTN_LEFT), dbus.Boolean(False))
    finally:
        session.Stop()


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "click":
        click(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]))
    else:
        sys.exit(__doc__)
