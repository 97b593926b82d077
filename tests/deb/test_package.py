"""The Debian package: `make deb` builds it from a clean clone; it holds exactly the files a user
needs, with safe modes; lintian, appstreamcli and desktop-file-validate accept it; the program and
restore command taken out of it (never installed on this machine) list, switch and restore on the
test X server; and once it is removed but its conffiles kept, a session start starts nothing."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import login  # first: it makes the end-to-end harness importable
from login import e2e

SOURCE = os.environ.get("SCREENMODES_SOURCE_DIR", "")

# Every file in the package and its mode; folders are 0755.
FILES = {
    "etc/xdg/autostart/screenmodes-restore.desktop": 0o644,
    "usr/bin/screenmodes": 0o755,
    "usr/bin/screenmodes-restore": 0o755,
    "usr/share/applications/screenmodes.desktop": 0o644,
    "usr/share/doc/screenmodes/changelog.gz": 0o644,
    "usr/share/doc/screenmodes/copyright": 0o644,
    "usr/share/icons/hicolor/32x32/apps/screenmodes.png": 0o644,
    "usr/share/icons/hicolor/48x48/apps/screenmodes.png": 0o644,
    "usr/share/icons/hicolor/64x64/apps/screenmodes.png": 0o644,
    "usr/share/icons/hicolor/128x128/apps/screenmodes.png": 0o644,
    "usr/share/icons/hicolor/256x256/apps/screenmodes.png": 0o644,
    "usr/share/icons/hicolor/scalable/apps/screenmodes.svg": 0o644,
    "usr/share/man/man1/screenmodes.1.gz": 0o644,
    "usr/share/man/man1/screenmodes-restore.1.gz": 0o644,
    "usr/share/metainfo/org.example.screenmodes.metainfo.xml": 0o644,
}


def setUpModule():
    global top, deb, root, bus
    top = tempfile.mkdtemp(prefix="screenmodes-deb-")
    # What is committed, as a user's clone has it.
    clone = os.path.join(top, "clone")
    subprocess.run(["git", "clone", "--quiet", SOURCE, clone], check=True)
    r = subprocess.run(["make", "-C", clone, "deb"], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout[-4000:] + r.stderr[-4000:]
    status = subprocess.run(["git", "-C", clone, "status", "--porcelain", "--ignored"], capture_output=True,
                            text=True, check=True).stdout
    assert status == "!! build/\n", "make deb left the tree changed:\n" + status
    debs = [f for f in os.listdir(os.path.join(clone, "build/deb")) if f.startswith("screenmodes_")
            and f.endswith(".deb")]
    assert len(debs) == 1, debs
    deb = os.path.join(clone, "build/deb", debs[0])
    root = os.path.join(top, "root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    bus = e2e.AccessibilityBus()


def tearDownModule():
    bus.stop()
    shutil.rmtree(top, ignore_errors=True)


def checked(*args):
    r = subprocess.run(args, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class Contents(unittest.TestCase):
    def test_exactly_the_files_with_safe_modes(self):
        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        files, folders = {}, []
        for line in listing.splitlines():
            perms, owner, _, _, _, name = line.split(None, 5)
            name = name.removeprefix("./")
            self.assertEqual(owner, "root/root", name)
            mode = stat.S_IMODE(sum(1 << (8 - i) for i, ch in enumerate(perms[1:10]) if ch != "-"))
            if perms[0] == "d":
                folders.append((name, mode))
            else:
                self.assertEqual(perms[0], "-", f"{name} is not a regular file")
                files[name] = mode
        want = dict(FILES)
        # Where lintian validates AppStream metadata, the package says why it lets a missing home
        # page pass (debian/rules).
        if subprocess.run(["lintian-explain-tags", "appstream-metadata-validation-failed"],
                          capture_output=True).returncode == 0:
            want["usr/share/lintian/overrides/screenmodes"] = 0o644
        self.assertEqual(files, want)
        self.assertEqual([n for n, m in folders if m != 0o755], [])

    def test_depends_on_what_the_program_needs_at_run_time(self):
        depends = {d.split()[0] for d in
                   subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True,
                                  check=True).stdout.split(",")}
        # From the libraries it links (shlibs), and what it loads or looks for by name: the X11 and
        # Wayland platform plugins, and the condensed face the window's font maps to.
        for package in ("libqt6widgets6", "libxcb-randr0", "qt6-qpa-plugins", "qt6-wayland",
                        "fonts-dejavu-extra"):
            with self.subTest(package):
                self.assertIn(package, depends)

    def test_lintian_accepts_it(self):
        code, out = checked("lintian", "--fail-on", "error,warning", deb)
        self.assertEqual(code, 0, out)
        self.assertNotRegex(out, r"(?m)^[EW]: ")

    def test_appstream_metadata_is_valid_and_names_the_menu_entry(self):
        metainfo = os.path.join(root, "usr/share/metainfo/org.example.screenmodes.metainfo.xml")
        # The project has no home page, and AppStream 1.0 (Debian 13) warns of that; every other
        # warning or error fails, on either release.
        known = {"url-homepage-missing"}
        for command in (["validate", "--no-net", "--explain", metainfo],
                        # The tree as installed: the launchable desktop entry is found where the
                        # metadata says.
                        ["validate-tree", "--no-net", root]):
            with self.subTest(command[0]):
                code, out = checked("appstreamcli", *command)
                problems = set(re.findall(r"(?m)^\s*[EW]: [^ ]*: ([a-z0-9-]+)", out))
                self.assertEqual(problems - known, set(), out)
                self.assertTrue(code == 0 or problems, out)

    def test_desktop_entries_are_valid(self):
        for name in ("usr/share/applications/screenmodes.desktop",
                     "etc/xdg/autostart/screenmodes-restore.desktop"):
            with self.subTest(name):
                self.assertEqual(checked("desktop-file-validate", os.path.join(root, name)), (0, ""))


class Running(unittest.TestCase):
    """The programs as the package has them, run from the folder they were taken out into."""

    def setUp(self):
        self.output, self.modes, self.initial = e2e.randr()
        e2e.EXE = os.path.join(root, "usr/bin/screenmodes")

    def tearDown(self):
        e2e.set_mode(self.output, self.initial)

    def test_list_switch_and_restore_at_login(self):
        bits = e2e.bits_per_pixel()
        index = next(i for i, m in enumerate(self.modes) if m.id != self.initial and "Interlace" not in m.flags)
        mode = self.modes[index]
        with e2e.Program(bus) as program:
            program.click("Button1")
            self.assertEqual(program.wait_lines(len(self.modes)),
                             [e2e.mode_line(i, m, bits) for i, m in enumerate(self.modes)])
            program.select_line(index)
            program.click("Button2")
            e2e.wait_until(lambda: e2e.randr()[2] == mode.id, f"the screen to switch to {mode}")
            e2e.wait_until(lambda: os.path.exists(login.user_entry(program.config_dir)), "the autostart entry")
            self.assertEqual(program.close(), 0)
            self.assertEqual(program.error_output(), "")
            # The user's entry names the restore command beside the program; the package's own entry
            # names it by name, which the session finds in PATH (/usr/bin once installed).
            login.assert_login_restores(self, login.user_entry(program.config_dir), program.config_dir, mode.id)
            login.assert_login_restores(self, os.path.join(root, "etc/xdg/autostart", login.ENTRY),
                                        program.config_dir, mode.id, path=os.path.join(root, "usr/bin"))


class Removed(unittest.TestCase):
    """`apt remove` without purge: the package's files go, its conffiles (the system autostart entry)
    stay, and so does the user's own entry if the program stored a setting. The next session start
    must then start nothing, rather than fail to start a program that is gone at every login."""

    SYSTEM_PATH = "/usr/bin:/bin"

    def setUp(self):
        self.output, self.modes, self.initial = e2e.randr()
        self.top = tempfile.mkdtemp(prefix="screenmodes-removed-")
        self.installed = os.path.join(self.top, "installed")
        shutil.copytree(root, self.installed, symlinks=True)
        control = os.path.join(self.top, "control")
        subprocess.run(["dpkg-deb", "-e", deb, control], check=True)
        with open(os.path.join(control, "conffiles")) as f:
            self.conffiles = [line.strip().lstrip("/") for line in f if line.strip()]
        e2e.EXE = os.path.join(self.installed, "usr/bin/screenmodes")

    def tearDown(self):
        e2e.set_mode(self.output, self.initial)
        shutil.rmtree(self.top, ignore_errors=True)

    def remove_keeping_conffiles(self):
        for folder, _, files in os.walk(self.installed):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.relpath(path, self.installed) not in self.conffiles:
                    os.unlink(path)

    def session_starts(self, config_dir):
        """What each way of starting a session starts, by launcher: {name: [entries]}."""
        env = login.session_env(config_dir, [os.path.join(self.installed, "etc/xdg")],
                                os.path.join(self.installed, "usr/bin") + os.pathsep + self.SYSTEM_PATH)
        return {name: start(env) for name, start in login.SESSION_STARTS.items()}

    def test_a_session_start_after_removal_starts_nothing(self):
        self.assertIn("etc/xdg/autostart/screenmodes-restore.desktop", self.conffiles)
        self.assertIsNone(shutil.which("screenmodes-restore", path=self.SYSTEM_PATH),
                          "the restore command is installed on this machine; this test needs it not to be")
        mode = next(m for m in self.modes if m.id != self.initial and "Interlace" not in m.flags)
        e2e.set_mode(self.output, mode.id)
        with e2e.Program() as program:
            login.store_current_mode(program)
            self.assertEqual(program.close(), 0)
            user_entry = login.user_entry(program.config_dir)
            self.assertTrue(os.path.isfile(user_entry))
            # While installed, every launcher starts the restore once: the user's entry, which takes
            # the system entry's place.
            e2e.set_mode(self.output, self.initial)
            self.assertEqual(self.session_starts(program.config_dir),
                             {name: [user_entry] for name in login.SESSION_STARTS})
            e2e.wait_until(lambda: e2e.randr()[2] == mode.id, "the restore started by the session to set the mode")

            self.remove_keeping_conffiles()
            with tempfile.TemporaryDirectory() as fresh_config:
                for what, config_dir in (("the user's own entry kept", program.config_dir),
                                         ("only the system entry", fresh_config)):
                    with self.subTest(what):
                        self.assertEqual(self.session_starts(config_dir),
                                         {name: [] for name in login.SESSION_STARTS})

if __name__ == "__main__":
    unittest.main()
