#!/usr/bin/python3
"""GNOME's display configuration as the tests see it, read and changed over D-Bus on its own, apart
from the code under test.

  displayconfig.py state              the state, one item a line (see below)
  displayconfig.py primary CONNECTOR  makes that monitor's logical monitor the primary one (temporarily)

State lines: "serial N", "layout N", then per monitor "monitor CONNECTOR" followed by its modes,
"mode ID WIDTH HEIGHT REFRESH CURRENT INTERLACED PREFERRED_SCALE SCALE,SCALE...", in the service's
order, and last the logical monitors, "logical X Y SCALE TRANSFORM PRIMARY CONNECTOR...". Floats are
written so that they read back bit for bit.
"""

import sys

import dbus

NAME = "org.gnome.Mutter.DisplayConfig"
PATH = "/org/gnome/Mutter/DisplayConfig"


def display_config():
    return dbus.Interface(dbus.SessionBus().get_object(NAME, PATH), NAME)


def state():
    serial, monitors, logical, props = display_config().GetCurrentState()
    print("serial", int(serial))
    print("layout", int(props.get("layout-mode", 0)))
    for spec, modes, _ in monitors:
        print("monitor", spec[0])
        for mode_id, w, h, refresh, preferred, scales, mprops in modes:
            print("mode", mode_id, int(w), int(h), repr(float(refresh)),
                  int(bool(mprops.get("is-current", False))), int(bool(mprops.get("is-interlaced", False))),
                  repr(float(preferred)), ",".join(repr(float(s)) for s in scales))
    for x, y, scale, transform, primary, specs, _ in logical:
        print("logical", int(x), int(y), repr(float(scale)), int(transform), int(bool(primary)),
              " ".join(str(s[0]) for s in specs))


def make_primary(connector):
    dc = display_config()
    serial, monitors, logical, _ = dc.GetCurrentState()
    current = {}
    for spec, modes, _ in monitors:
        for mode in modes:
            if mode[6].get("is-current", False):
                current[str(spec[0])] = str(mode[0])
    config = []
    for x, y, scale, transform, _, specs, _ in logical:
        names = [str(s[0]) for s in specs]
        config.append(dbus.Struct((x, y, scale, transform, dbus.Boolean(connector in names),
                                   [dbus.Struct((n, current[n], dbus.Dictionary({}, signature="sv")))
                                    for n in names]), signature="iiduba(ssa{sv})"))
    dc.ApplyMonitorsConfig(serial, dbus.UInt32(1), dbus.Array(config, signature="(iiduba(ssa{sv}))"),
                           dbus.Dictionary({}, signature="sv"))


if __name__ == "__main__":
    if sys.argv[1:] == ["state"]:
        state()
    elif len(sys.argv) == 3 and sys.argv[1] == "primary":
        make_primary(sys.argv[2])
    else:
        sys.exit(__doc__)
