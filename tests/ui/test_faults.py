"""What the program does when things go wrong around it: no X server at start, a list that has reached
its capacity, and many presses that must not make it grow beyond the lines it holds."""

import os
import re
import subprocess
import tempfile
import time
import unittest

import e2e


def setUpModule():
    global bus
    bus = e2e.AccessibilityBus()


def tearDownModule():
    bus.stop()


def unused_display():
    """A display name that no X server answers to."""
    n = 900
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    return f":{n}"


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1))


class NoXServer(unittest.TestCase):
    def test_no_x_server_at_start_ends_with_a_clear_message(self):
        display = unused_display()
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env["DISPLAY"] = display
        r = subprocess.run([e2e.EXE], env=env, capture_output=True, text=True, timeout=e2e.TIMEOUT)
        self.assertGreater(r.returncode, 0, f"ended by signal {-r.returncode}" if r.returncode < 0 else "")
        lines = r.stderr.strip().splitlines()
        self.assertEqual(len(lines), 1, r.stderr)
        self.assertIn(display, lines[0])


class ListCapacity(unittest.TestCase):
    def test_full_list_shows_the_error_box_and_the_program_carries_on(self):
        output, modes, initial = e2e.randr()
        bits = e2e.bits_per_pixel()
        capacity = 5
        with e2e.Program(bus, env={"SCREENMODES_LIST_CAPACITY": str(capacity)}) as program:
            pyatspi = bus.pyatspi
            try:
                for press in range(2):
                    program.click("Button1")
                    box, texts = program.error_box()
                    self.assertIn("Unable to insert a line.", texts)
                    self.assertEqual(box.name, "screenmodes")  # the program file's name, as the title
                    ok = [n for n in e2e.walk(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]
                    self.assertEqual(len(ok), 1)
                    x, y, w, h = program.extents(ok[0])
                    program.click_at(x + w // 2, y + h // 2)
                    e2e.wait_until(lambda: not [n for n in e2e.walk(program.app())
                                                if n.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG)],
                                   "the error box to close")
                    self.assertEqual(program.lines(), [e2e.mode_line(i, m, bits) for i, m in enumerate(modes[:capacity])])
                # Still working: a line it kept switches the screen.
                program.select_line(2)
                program.click("Button2")
                e2e.wait_until(lambda: e2e.randr()[2] == modes[2].id, "the screen to switch")
                self.assertEqual(program.close(), 0)
            finally:
                e2e.set_mode(output, initial)


class ManyPresses(unittest.TestCase):
    """Ten thousand presses of the first button with ten simulated modes: memory grows with the lines
    held, and nothing more. (Leaks show under the sanitizer build as a non-zero exit code.)"""

    def presses(self, program, count):
        """`count` real clicks on the first button, then one on the second with no line selected: that
        stores the current mode, so when the store appears every click before it has been handled."""
        for path in e2e.files_under(program.config_dir):
            os.unlink(path)
        left, top, width, height = e2e.LAYOUT["Button1"]
        ox, oy = program.origin()
        e2e.run("xdotool", "mousemove", str(ox + left + width // 2), str(oy + top + height // 2),
                "click", "--repeat", str(count), "--delay", "1", "1")
        program.click("Button2")
        e2e.wait_until(lambda: e2e.files_under(program.config_dir), f"{count} presses to be handled",
                       timeout=max(e2e.TIMEOUT, count * 0.02))

    def test_memory_follows_the_lines_held(self):
        with tempfile.NamedTemporaryFile("w", suffix=".modes") as table:
            for i in range(10):
                table.write(f"{800 + 16 * i} {600 + 8 * i} 32 {60 + i}\n")
            table.flush()
            with e2e.Program(env={"SCREENMODES_SIMULATED_MODES": table.name}) as program:
                program.window()
                self.presses(program, 1000)
                first = rss_kib(program.proc.pid)
                self.presses(program, 9000)
                second = rss_kib(program.proc.pid)
                per_line = (second - first) * 1024 / (9000 * 10)
                print(f"resident: {first} KiB after 10,000 lines, {second} KiB after 100,000: "
                      f"{per_line:.0f} bytes per line")
                # A line is some 60 characters; a few hundred bytes each is the budget. The sanitizers'
                # allocator pads every block and holds freed ones back, so there only leaks are checked.
                if os.environ.get("SCREENMODES_SANITIZED") != "1":
                    self.assertLess(per_line, 400)
                self.assertEqual(program.close(), 0, program.error_output())


if __name__ == "__main__":
    unittest.main()
