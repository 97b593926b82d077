#!/usr/bin/python3
"""GNOME's display configuration as the tests see it, read and changed over D-Bus on its own, apart
from the code under test.

  displayconfig.py state              the state, one item a line (see below)
  displayconfig.py primary CONNECTOR  makes that monitor's logical monitor the primary one (temporarily)
  displayconfig.py off CONNECTOR      switches that monitor off (temporarily)

State lines: "serial N", "layout N", then per monitor "monitor CONNECTOR" followed by its modes,
"mode ID WIDTH HEIGHT REFRESH CURRENT INTERLACED PREFERRED_SCALE SCALE,SCALE...", in the service's
order, and last the logical monitors, "logical X Y SCALE TRANSFORM PRIMARY CONNECTOR...". Floats are
written so that they read back bit for bit.
"""

import os
import sys

import dbus
import dbus.bus

# GNOME's, or the same interface under another desktop's name (Cinnamon's bed sets it).
NAME = os.environ.get("SCREENMODES_TEST_DISPLAYCONFIG", "org.gnome.Mutter.DisplayConfig")
PATH = "/" + NAME.replace(".", "/")


# The bed's session bus, as it was when this module was loaded: tests may point the environment at
# another bus afterwards.
ADDRESS = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")


def display_config():
    return dbus.Interface(dbus.bus.BusConnection(ADDRESS).get_object(NAME, PATH), NAME)


class Mode:
    def __init__(self, mode_id, width, height, refresh, current, interlaced, preferred_scale, scales):
        self.id, self.width, self.height, self.refresh = str(mode_id), int(width), int(height), float(refresh)
        self.current, self.interlaced = current, interlaced
        self.preferred_scale, self.scales = float(preferred_scale), [float(s) for s in scales]
        # The rate as a mode line shows it: the nearest whole hertz, halves up.
        self.rate = int(self.refresh + 0.5)

    def __repr__(self):
        return self.id


def read_state():
    """(serial, layout mode, {connector: [Mode, ...]} in the service's order, logical monitors as
    (x, y, scale, transform, primary, [connector, ...]))."""
    serial, monitors, logical, props = display_config().GetCurrentState()
    modes = {}
    for monitor_id, mode_list, _ in monitors:
        modes[str(monitor_id[0])] = [
            Mode(mode_id, w, h, refresh, bool(mp.get("is-current", False)), bool(mp.get("is-interlaced", False)),
                 preferred, scales)
            for mode_id, w, h, refresh, preferred, scales, mp in mode_list]
    layout = [(int(x), int(y), float(scale), int(transform), bool(primary), [str(m[0]) for m in monitor_ids])
              for x, y, scale, transform, primary, monitor_ids, _ in logical]
    return int(serial), int(props.get("layout-mode", 0)), modes, layout


def primary_monitor():
    """The connector of the primary logical monitor's first monitor."""
    return next(names[0] for *_, primary, names in read_state()[3] if primary)


def current_mode(connector):
    return next((m.id for m in read_state()[2][connector] if m.current), None)


def state():
    serial, layout_mode, modes, layout = read_state()
    print("serial", serial)
    print("layout", layout_mode)
    for connector, mode_list in modes.items():
        print("monitor", connector)
        for m in mode_list:
            print("mode", m.id, m.width, m.height, repr(m.refresh), int(m.current), int(m.interlaced),
                  repr(m.preferred_scale), ",".join(repr(s) for s in m.scales))
    for x, y, scale, transform, primary, names in layout:
        print("logical", x, y, repr(scale), transform, int(primary), " ".join(names))


def configure(keep, primary):
    """Applies the current layout (temporarily) with only the connectors that keep() accepts, the
    logical monitor of `primary` as the primary one."""
    serial, _, modes, layout = read_state()
    current = {connector: m.id for connector, mode_list in modes.items() for m in mode_list if m.current}
    config = []
    for x, y, scale, transform, _, names in layout:
        names = [n for n in names if keep(n)]
        if not names:
            continue
        config.append(dbus.Struct((x, y, scale, transform, dbus.Boolean(primary in names),
                                   [dbus.Struct((n, current[n], dbus.Dictionary({}, signature="sv")))
                                    for n in names]), signature="iiduba(ssa{sv})"))
    display_config().ApplyMonitorsConfig(dbus.UInt32(serial), dbus.UInt32(1),
                                         dbus.Array(config, signature="(iiduba(ssa{sv}))"),
                                         dbus.Dictionary({}, signature="sv"))


if __name__ == "__main__":
    if sys.argv[1:] == ["state"]:
        state()
    elif len(sys.argv) == 3 and sys.argv[1] == "primary":
        configure(lambda name: True, sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "off":
        configure(lambda name: name != sys.argv[2], primary_monitor())
    else:
        sys.exit(__doc__)
