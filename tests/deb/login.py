"""What the next login does with a stored setting, done for real on the test X server: the session's
launcher starts what an autostart entry names. GLib's launcher (`gio launch`), which GNOME's session
uses too, reads the entry, so its quoting and its search of PATH are the real ones."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui"))
import e2e  # noqa: E402

ENTRY = "screenmodes-restore.desktop"


def user_entry(config_dir):
    return os.path.join(config_dir, "autostart", ENTRY)


def store_current_mode(program):
    """Presses "Установить режим" with no line selected, which stores the current mode, and waits
    until the store is written."""
    store = os.path.join(program.config_dir, "screenmodes", "settings")
    program.window()
    program.click("Button2")
    e2e.wait_until(lambda: os.path.exists(store), "the setting to be stored")


def assert_login_restores(case, entry, config_dir, want, path=None):
    """Changes the mode behind the program's back, then starts `entry` as the session would at login:
    the screen must come back to mode `want`."""
    output, modes, _ = e2e.randr()
    other = next(m.id for m in modes if m.id != want and "Interlace" not in m.flags)
    e2e.set_mode(output, other)
    env = dict(os.environ, XDG_CONFIG_HOME=config_dir)
    if path:
        env["PATH"] = path + os.pathsep + env.get("PATH", "")
    r = subprocess.run(["gio", "launch", entry], env=env, capture_output=True, text=True, timeout=e2e.TIMEOUT)
    case.assertEqual(r.returncode, 0, r.stdout + r.stderr)
    e2e.wait_until(lambda: e2e.randr()[2] == want, f"the restore command started from {entry} to set the mode")
