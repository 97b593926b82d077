"""The error box, shown honestly: the build for the tests whose list box refuses every line after
its fifth (LB_ADDSTRING answers LB_ERRSPACE). A press of "Поддерживаемые режимы" keeps Wine's first
five lines and shows a standard message box with the error icon, the program's title as its caption
and the out-of-resources text ending in its full stop; once it is dismissed the program goes on: its
window answers (the keyboard moves the focus, the list can be pressed again) and closing it ends
the program with exit code 0."""

import os
import unittest

import wine


class ErrorBox(unittest.TestCase):
    def setUp(self):
        wine.skip_unless_built()
        if not os.path.exists(wine.CAPPED_EXE):
            self.skipTest(f"not built: {wine.CAPPED_EXE}")

    def test_full_list(self):
        first = wine.probe()["lines"][:5]
        with wine.Program(exe=wine.CAPPED_EXE) as program:
            state = program.shown()
            for press in (1, 2):
                with self.subTest(press=press):
                    program.click("Button1", state)
                    state = program.wait(lambda s: s["message_boxes"], "the error box")
                    box = state["message_boxes"][0]
                    kept = wine.lines(state)
                    # Dismissed from the keyboard, as a person does (the box has the focus).
                    program.key("Return")
                    state = program.wait(lambda s: not s["message_boxes"], "the box to go")
                    self.assertEqual({k: box[k] for k in ("caption", "text", "icon", "buttons")},
                                     {"caption": wine.title_of(wine.CAPPED_EXE), "text": "Unable to insert a line.", "icon": "error",
                                      "buttons": ["OK"]})
                    self.assertEqual(kept, first, "the five lines the list took")
                    self.assertEqual(wine.lines(state), first)
            program.hover(2, 2, state)
            before = wine.focused(program.ready())
            program.key("Tab")
            program.wait(lambda s: wine.focused(s) != before, "the window to take keys again")
            self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    unittest.main()
