"""The window's layout under Wine at the dpi of the prefix (scripts/with-wine --dpi): its windows as
the reader sees them (classes, captions, control ids, styles, owner, the taskbar entry), every
control's rectangle against the text height measured on the same Wine as the program measures it,
the window's own scroll bars where the scaled content does not fit, and on the screen the bevels'
edges (shadow above and left, highlight below and right, in this prefix's system colours) and the
labels' pixels, against the captions drawn in the form's font by the reader."""

import os
import unittest

import wine
from wine import scaled


class Layout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wine.skip_unless_built()
        cls.metrics = wine.metrics()
        cls.h = cls.metrics["zero_height"]
        cls.program = wine.Program()
        cls.state = cls.program.shown()

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "program"):
            code = cls.program.close()
            cls.program.__exit__()
            assert code == 0, f"exit code {code}"

    def test_dpi_is_the_prefix_s(self):
        self.assertEqual(self.metrics["dpi"], int(os.environ.get("SCREENMODES_WINE_DPI", "96")))

    def test_windows(self):
        tops = wine.own_windows(self.state)
        classes = sorted(w["class"] for w in tops)
        self.assertEqual(classes, ["TApplication", "TForm1"], tops)
        app = next(w for w in tops if w["class"] == "TApplication")
        form = wine.form_window(self.state)
        self.assertEqual(app["text"], wine.title_of(wine.EXE))
        self.assertEqual(form["text"], "Form1")
        self.assertEqual(form["owner"], app["hwnd"], "the form is owned by the application's window")
        self.assertEqual([w["text"] for w in tops if w["taskbar"]], [wine.title_of(wine.EXE)],
                         "one taskbar entry, the application's, titled with the program's name")
        style, exstyle = form["style"], form["exstyle"]
        for bit, what in ((wine.WS_CAPTION, "caption"), (wine.WS_SYSMENU, "system menu"),
                          (wine.WS_THICKFRAME, "sizeable frame"), (wine.WS_MINIMIZEBOX, "minimise box"),
                          (wine.WS_MAXIMIZEBOX, "maximise box")):
            with self.subTest(what):
                self.assertTrue(style & bit, f"style {style:#x}")
        self.assertFalse(exstyle & wine.WS_EX_CONTEXTHELP, "no help button")

    def test_children(self):
        children = self.state["form"]["children"]
        names = ["Label1", "Label2", "Label3", "ListBox1", "Button1", "Button2"]
        self.assertEqual(sorted(c["class"] for c in children if c["visible"]),
                         ["Button", "Button", "ListBox", "Static", "Static", "Static"])
        by_name = {n: wine.child(self.state, n) for n in names}
        ids = [by_name[n]["id"] for n in names]
        self.assertEqual(ids, sorted(ids), "control ids in creation order")
        self.assertGreaterEqual(ids[0], 101)
        for name, caption in {**wine.LABELS, **wine.BUTTONS}.items():
            self.assertEqual(by_name[name]["text"], caption)
        lb = by_name["ListBox1"]
        self.assertTrue(lb["style"] & wine.LBS_NOINTEGRALHEIGHT, "exactly its height")
        self.assertFalse(lb["style"] & wine.WS_HSCROLL, "no horizontal scroll bar")
        self.assertFalse(lb["style"] & (wine.LBS_SORT | wine.LBS_MULTIPLESEL | wine.LBS_EXTENDEDSEL),
                         "unsorted, single selection")
        self.assertTrue(lb["exstyle"] & wine.WS_EX_CLIENTEDGE, "a sunken border")
        for name in ("Button1", "Button2"):
            self.assertEqual(by_name[name]["style"] & wine.BS_TYPEMASK, wine.BS_PUSHBUTTON,
                             f"{name}: a push button, not the default one")
        for name in ("ListBox1", "Button1", "Button2"):
            self.assertTrue(by_name[name]["style"] & wine.WS_TABSTOP, f"{name} is a tab stop")

    def test_rectangles(self):
        form = wine.form_window(self.state)
        self.assertEqual(form["rect"], [279, 0, 279 + 290, 333], "the outer rectangle")
        wrong = {}
        for name in ("Label1", "Label2", "Label3", "ListBox1", "Button1", "Button2"):
            expected = wine.expected_rect(name, self.h, self.metrics)
            actual = wine.child(self.state, name)["rect"]
            if actual != expected:
                wrong[name] = f"at {actual}, expected {expected}"
        self.assertEqual(wrong, {}, f"text height {self.h}, font height {self.metrics['font_height']}")

    def test_scroll_bars(self):
        form = self.state["form"]
        cw, ch = scaled(wine.CONTENT[0], self.h), scaled(wine.CONTENT[1], self.h)
        vw, hh = self.metrics["vscroll_width"], self.metrics["hscroll_height"]
        client_w, client_h = form["client"][2], form["client"][3]
        # The client area without the window's scroll bars, and the standard rule for showing them.
        w0 = client_w + (vw if form["vscroll"] else 0)
        h0 = client_h + (hh if form["hscroll"] else 0)
        need_h, need_v = w0 < cw, h0 < ch
        need_v = need_v or (need_h and h0 - hh < ch)
        need_h = need_h or (need_v and w0 - vw < cw)
        self.assertEqual((form["hscroll"], form["vscroll"]), (need_h, need_v),
                         f"content {cw}x{ch}, client {client_w}x{client_h} ({w0}x{h0} without bars)")

    def test_pixels(self):
        m, h = self.metrics, self.h
        if not wine.screen_is_x_screen(m):
            self.skipTest(f"this Wine scales its desktop at {m['dpi']} dpi (its screen is {m['screen']}): the X "
                          "screen shows the window resampled")
        shadow, highlight, face = (tuple(m[k]) for k in ("btnshadow", "btnhighlight", "btnface"))
        state = self.program.wait(lambda s: True, "the form")
        form = state["form"]
        ox, oy = form["origin"]
        client_w, client_h = form["client"][2], form["client"][3]
        covered = [wine.child(state, n)["rect"] for n in ("ListBox1", "Button1", "Button2")]

        def visible(x, y):
            return 0 <= x < client_w and 0 <= y < client_h and not any(
                l <= x < r and t <= y < b for l, t, r, b in covered)

        def edges(name):
            left, top, width, height = wine.LAYOUT[name]
            l, t, r, b = scaled(left, h), scaled(top, h), scaled(left + width, h), scaled(top + height, h)
            return [
                (f"{name} top edge", [(x, t) for x in range(l + 1, r - 1)], shadow),
                (f"{name} left edge", [(l, y) for y in range(t + 1, b - 1)], shadow),
                (f"{name} bottom edge", [(x, b - 1) for x in range(l + 1, r - 1)], highlight),
                (f"{name} right edge", [(r - 1, y) for y in range(t + 1, b - 1)], highlight),
                (f"inside {name}", [(l + 1, y) for y in range(t + 2, b - 2)] + [(r - 2, y) for y in range(t + 2, b - 2)],
                 face),
            ]

        def check(shot):
            faults = []
            for what, points, colour in edges("Bevel1") + edges("Bevel4"):
                points = [p for p in points if visible(*p)]
                off = [(x, y, shot(ox + x, oy + y)) for x, y in points if shot(ox + x, oy + y) != colour]
                if off:
                    faults.append(f"{what}: {len(off)} of {len(points)} points not {colour}, e.g. {off[:3]}")
            return faults

        # The picture is taken once the program has drawn its window (its list box's white is there).
        lb = wine.child(state, "ListBox1")["rect"]
        def drawn():
            shot = wine.screen()
            return shot if shot(ox + lb[0] + 10, oy + lb[1] + 10) == tuple(m["window"]) else None

        shot = wine.wait_until(drawn, "the window drawn on the screen")
        self.assertEqual(check(shot), [], f"shadow {shadow}, highlight {highlight}, face {face}, origin {ox},{oy}")

        for name, caption in wine.LABELS.items():
            with self.subTest(name):
                l, t, r, b = wine.child(state, name)["rect"]
                width, height = min(r, client_w) - l, min(b, client_h) - t
                if width <= 0 or height <= 0:
                    continue  # scrolled out of the client area at this dpi
                drawn = wine.reader("text", caption.encode().hex(), width, height)["pixels"]
                on_screen = ["".join("%02x%02x%02x" % shot(ox + l + x, oy + t + y) for x in range(width))
                             for y in range(height)]
                off = sum(a[i:i + 6] != b_[i:i + 6] for a, b_ in zip(drawn, on_screen) for i in range(0, len(a), 6))
                self.assertEqual(off, 0, f"{name}: {off} of {width * height} pixels differ from the caption drawn "
                                         f"in the form's font at {[l, t, r, b]}")
                self.assertTrue(any(p != "%02x%02x%02x" % face for row in drawn for p in
                                    (row[i:i + 6] for i in range(0, len(row), 6))), "the caption shows")


if __name__ == "__main__":
    unittest.main()
