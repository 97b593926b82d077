#!/usr/bin/python3
"""Where a program's dialog shows a button, as its accessibility tree tells (AT-SPI), for a test to
click it as a person would.

  dialogbutton.py APPLICATION WINDOW LABEL

prints "X Y", the middle of the button of that label in the showing window of that title of that
application, in screen pixels; nothing while there is no such button.
"""

import sys

import pyatspi


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def find(accessible, test):
    if accessible is None:
        return None
    if test(accessible):
        return accessible
    for child in accessible:
        found = find(child, test)
        if found is not None:
            return found
    return None


def main(application, window, label):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != application:
            continue
        for top in app:
            if top is None or top.name != window or not showing(top):
                continue
            button = find(top, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == label
                          and showing(a))
            if button is not None:
                e = button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                print(e.x + e.width // 2, e.y + e.height // 2)
                return


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    try:
        main(*sys.argv[1:])
    except Exception:  # the program went away while it was asked: no button
        pass
