"""What the next login does with a stored setting, done for real on the test X server: the session's
launcher starts what an autostart entry names. GLib's launcher (`gio launch`), which GNOME's session
uses too, reads the entry, so its quoting and its search of PATH are the real ones.

Run as a program, it starts a session's autostart entries as GNOME's does (see SESSION_STARTS)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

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



def session_env(config_home, config_dirs, path):
    return dict(os.environ, XDG_CONFIG_HOME=config_home, XDG_CONFIG_DIRS=os.pathsep.join(config_dirs), PATH=path)


def start_with_glib(env):
    """GNOME's session: each entry loaded and started by GLib (this file, run as a program)."""
    r = subprocess.run([sys.executable, os.path.abspath(__file__)], env=env, capture_output=True, text=True,
                       timeout=e2e.TIMEOUT)
    assert r.returncode == 0 and not r.stderr, f"GLib's launcher failed ({r.returncode}):\n{r.stderr}"
    return [line.rsplit(" ", 1)[0] for line in r.stdout.splitlines()]


def start_with_systemd(env):
    """A systemd user session: its generator makes a service of every entry to start, and the session
    starts those services. Returns the entries it made services of."""
    with tempfile.TemporaryDirectory() as units:
        dirs = [os.path.join(units, d) for d in ("normal", "early", "late")]
        for d in dirs:
            os.mkdir(d)
        subprocess.run([SYSTEMD_GENERATOR, *dirs], env=env, check=True, capture_output=True, timeout=e2e.TIMEOUT)
        started = []
        for folder, _, files in os.walk(units):
            for name in files:
                path = os.path.join(folder, name)
                if name.endswith(".service") and not os.path.islink(path):
                    with open(path) as f:
                        started += re.findall(r"(?m)^SourcePath=(.*)$", f.read())
        return sorted(started)


def start_with_dex(env):
    """A window manager without a session manager of its own (i3, say): `dex --autostart`. Returns
    the entries whose command it ran, or tried to."""
    r = subprocess.run(["dex", "--autostart", "--verbose"], env=env, capture_output=True, text=True,
                       timeout=e2e.TIMEOUT)
    # dex 0.10 (Debian 13) does not skip an entry whose TryExec names no program on PATH: its look-up
    # fails, and it reports the entry as a failed execution and exits with 1, having run nothing of
    # it. Only that failure is taken; any other fails the test.
    failed = re.findall(r"(?m)^Execution failed: (.*)$", r.stderr)
    for entry in failed:
        assert _try_exec_missing(entry, env["PATH"]), r.stdout + r.stderr
    assert r.returncode == (1 if failed else 0), r.stdout + r.stderr
    started, entry = [], None
    for line in r.stdout.splitlines():
        if line.startswith("Autostart file: "):
            entry = line[len("Autostart file: "):]
        elif line.startswith("Executing command: "):
            started.append(entry)
    return started


def _try_exec_missing(entry, path):
    with open(entry) as f:
        names = re.findall(r"(?m)^TryExec=(.*)$", f.read())
    return bool(names) and shutil.which(names[0], path=path) is None


# The ways a session starts its autostart entries, by the XDG rules: the entries in the autostart folder
# of $XDG_CONFIG_HOME and of each of $XDG_CONFIG_DIRS, of each file name only the one in the first folder
# that has it, less those that are hidden, not for this desktop, or whose TryExec names no program.
# Each returns the entries it started.
SESSION_STARTS = {"GLib": start_with_glib, "systemd": start_with_systemd, "dex": start_with_dex}
SYSTEMD_GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"


def _start_session():
    """What GNOME's session does at its start with the autostart entries, through GLib; prints
    "<entry> <process id>" for each it started, and on standard error what failed to start."""
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    # GLib 2.86 and later have the Unix-only classes in GioUnix, and their old names in Gio are
    # deprecated; GLib 2.84's GioUnix has the class but not yet its methods.
    if (GLib.MAJOR_VERSION, GLib.MINOR_VERSION) >= (2, 86):
        gi.require_version("GioUnix", "2.0")
        from gi.repository import GioUnix

        DesktopAppInfo = GioUnix.DesktopAppInfo
    else:
        DesktopAppInfo = Gio.DesktopAppInfo

    chosen = {}
    for folder in [os.environ["XDG_CONFIG_HOME"]] + os.environ["XDG_CONFIG_DIRS"].split(os.pathsep):
        autostart = os.path.join(folder, "autostart")
        for name in sorted(os.listdir(autostart)) if os.path.isdir(autostart) else []:
            if name.endswith(".desktop"):
                chosen.setdefault(name, os.path.join(autostart, name))
    for name, entry in sorted(chosen.items()):
        try:
            app = DesktopAppInfo.new_from_filename(entry)
        except TypeError:  # GLib loads no entry whose TryExec, or Exec, finds no program
            continue
        if app.get_is_hidden() or not app.get_show_in(None):
            continue
        try:
            app.launch_uris_as_manager([], None, GLib.SpawnFlags.SEARCH_PATH, None, None,
                                       lambda _, pid, *__: print(entry, pid), None)
        except GLib.Error as e:
            print(f"{entry}: {e.message}", file=sys.stderr)


if __name__ == "__main__":
    _start_session()
