"""A setting stored by the program comes back at the next login whichever way the program was got:
run from its build folder, or installed with `cmake --install`, the prefix (/usr or /usr/local) given
at install time or left as configured. Each way: the system entry lands where it should, the user's
own entry lands in $XDG_CONFIG_HOME/autostart and names the restore command beside the program, and
starting that entry as a session does puts the stored mode back. (The package is the fourth way:
test_package.py.)"""

import os
import shutil
import subprocess
import tempfile
import unittest

import login  # first: it makes the end-to-end harness importable
from login import e2e

BUILD = os.environ.get("SCREENMODES_BUILD_DIR", "")


class Ways(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Awkward characters in the install folder, as a user's home may have: the entry must still
        # name the command exactly.
        cls.top = tempfile.mkdtemp(prefix="screenmodes-ways '%u' $x ")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        self.output, self.modes, self.initial = e2e.randr()

    def tearDown(self):
        e2e.set_mode(self.output, self.initial)

    def install(self, name, prefix):
        destdir = os.path.join(self.top, name)
        args = ["cmake", "--install", BUILD] + (["--prefix", prefix] if prefix else [])
        r = subprocess.run(args, capture_output=True, text=True, env=dict(os.environ, DESTDIR=destdir))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return destdir

    def check_way(self, program_path, system_entry=None):
        """Stores a mode with the program at program_path, and checks what the next login does."""
        mode = next(m for m in self.modes if m.id != self.initial and "Interlace" not in m.flags)
        e2e.set_mode(self.output, mode.id)
        e2e.EXE = program_path
        with e2e.Program() as program:
            login.store_current_mode(program)
            entry = login.user_entry(program.config_dir)
            self.assertTrue(os.path.isfile(entry), f"no autostart entry in {program.config_dir}/autostart")
            r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
            self.assertEqual(program.close(), 0)
            self.assertEqual(program.error_output(), "")
            restore = os.path.join(os.path.dirname(program_path), "screenmodes-restore")
            with open(entry, encoding="utf-8") as f:
                self.assertIn(f"TryExec={restore}\n", f.read())
            login.assert_login_restores(self, entry, program.config_dir, mode.id)
            if system_entry:
                # Where only the system's entry is read (no store made by this user yet on this
                # machine, say): it starts the command by name, from PATH.
                login.assert_login_restores(self, system_entry, program.config_dir, mode.id,
                                            path=os.path.dirname(program_path))

    def test_build_tree(self):
        self.check_way(os.environ["SCREENMODES_EXE"])

    def test_install_prefix_usr_given_at_install_time(self):
        root = self.install("usr", "/usr")
        system_entry = os.path.join(root, "etc/xdg/autostart", login.ENTRY)
        self.assertTrue(os.path.isfile(system_entry), "the system entry is not in /etc/xdg/autostart")
        self.assertFalse(os.path.exists(os.path.join(root, "usr/etc")))
        self.check_way(os.path.join(root, "usr/bin/screenmodes"), system_entry)

    def test_install_prefix_usr_local_given_at_install_time(self):
        root = self.install("usr-local", "/usr/local")
        self.assertTrue(os.path.isfile(os.path.join(root, "usr/local/etc/xdg/autostart", login.ENTRY)))
        self.check_way(os.path.join(root, "usr/local/bin/screenmodes"))

    def test_install_prefix_as_configured(self):
        prefix = subprocess.run(["cmake", "-N", "-L", BUILD], capture_output=True, text=True).stdout
        prefix = next(line.split("=", 1)[1] for line in prefix.splitlines()
                      if line.startswith("CMAKE_INSTALL_PREFIX:"))
        root = self.install("configured", None)
        self.assertTrue(os.path.isfile(os.path.join(root + prefix, "bin/screenmodes")), prefix)
        self.check_way(os.path.join(root + prefix, "bin/screenmodes"))


if __name__ == "__main__":
    unittest.main()
