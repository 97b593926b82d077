"""`cmake --install` into a temporary prefix puts the program, its menu entry and icons, and the restore
command with its autostart entry where a desktop looks for them, all under that prefix; both entries
pass desktop-file-validate."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest

import e2e

BUILD = os.environ.get("SCREENMODES_BUILD_DIR", "")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def pixels(path, size=None, input=None):
    """An image's RGBA pixels; enlarged to size x size by repeating each pixel, when size is given."""
    enlarge = ["-filter", "point", "-resize", f"{size}x{size}!"] if size else []
    return subprocess.run(["convert", path, *enlarge, "-depth", "8", "rgba:-"], input=input, check=True,
                          capture_output=True).stdout


def entry(path):
    parser = configparser.RawConfigParser(strict=True, interpolation=None)
    parser.optionxform = str  # keys are case-sensitive, Comment[ru] included
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Desktop Entry"]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="screenmodes-install-")
        # DESTDIR catches whatever an install rule writes outside the prefix, so that a faulty rule
        # fails this test instead of writing into the machine's own folders.
        cls.destdir = os.path.join(cls.top, "destdir")
        cls.prefix = os.path.join(cls.top, "prefix")
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], capture_output=True, text=True,
                           env=dict(os.environ, DESTDIR=cls.destdir))
        cls.log = r.stdout + r.stderr
        assert r.returncode == 0, cls.log
        cls.root = cls.destdir + cls.prefix

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_everything_lands_under_the_prefix(self):
        outside = []
        for folder, _, files in os.walk(self.destdir):
            for name in files:
                full = os.path.join(folder, name)
                if not full.startswith(self.root + os.sep):
                    outside.append(full[len(self.destdir):])
        self.assertEqual(outside, [], "installed outside the prefix " + self.prefix)

    def test_programs_are_executable(self):
        for name in ("bin/screenmodes", "bin/screenmodes-restore"):
            with self.subTest(name):
                self.assertTrue(os.access(self.path(name), os.X_OK), self.log)

    def test_menu_entry_names_the_program_its_icon_and_a_comment_in_english_and_russian(self):
        e = entry(self.path("share/applications/screenmodes.desktop"))
        self.assertEqual(e["Type"], "Application")
        self.assertEqual(e["Exec"].split()[0], "screenmodes")
        self.assertEqual(e["Icon"], "screenmodes")
        self.assertTrue(e["Comment"])
        self.assertTrue(any("\u0400" <= ch <= "\u04ff" for ch in e["Comment[ru]"]), e["Comment[ru]"])

    def test_icon_is_the_windows_picture_at_every_size_of_the_hicolor_theme(self):
        """The window's 32 x 32 picture, and the same picture wherever a desktop asks for a larger
        one: rendered at the usual sizes, and drawn to scale (here at a size nobody installs)."""
        window_icon = os.path.join(ROOT, "ui", "screenmodes.png")
        theme = self.path("share/icons/hicolor")
        for size in (32, 48, 64, 128, 256):
            with self.subTest(size):
                path = os.path.join(theme, f"{size}x{size}", "apps", "screenmodes.png")
                self.assertEqual(e2e.png_size(path), (size, size))
                self.assertEqual(pixels(path), pixels(window_icon, size), f"{path} is another picture")
        with self.subTest("scalable"):
            svg = os.path.join(theme, "scalable", "apps", "screenmodes.svg")
            drawn = subprocess.run(["rsvg-convert", "--width", "96", "--height", "96", svg], check=True,
                                   capture_output=True).stdout
            self.assertEqual(pixels("png:-", input=drawn), pixels(window_icon, 96), f"{svg} is another picture")

    def test_restore_command_starts_with_the_session(self):
        found = [os.path.join(d, f) for d, _, files in os.walk(self.destdir) for f in files
                 if f == "screenmodes-restore.desktop"]
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith(self.path("etc/xdg/autostart/")),
                        f"autostart entry at {found[0][len(self.destdir):]}, not under {self.prefix}/etc/xdg/autostart")
        self.assertEqual(entry(found[0])["Exec"].split()[0].rsplit("/", 1)[-1], "screenmodes-restore")

    def test_desktop_file_validate_accepts_both_entries(self):
        for d, _, files in os.walk(self.destdir):
            for f in files:
                if f.endswith(".desktop"):
                    with self.subTest(f):
                        r = subprocess.run(["desktop-file-validate", os.path.join(d, f)], capture_output=True,
                                           text=True)
                        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
