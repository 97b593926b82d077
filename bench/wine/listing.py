"""A listing under Wine, the program against the baseline, both running at once in one prefix: each
press of the listing button is made by the reader with BM_CLICK, which returns once the button's
click handler has run, and timed there by the performance counter; the list is emptied (untimed)
before each press. Rounds alternate between the two, a few presses each, so that both meet the same
load; the figures are the medians of all presses.

    python3 bench/wine/listing.py [--rounds N] PROGRAM.exe BASELINE.exe   (under with-xserver, with-wine)
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "windows"))
import wine  # noqa: E402

PRESSES = 3


def listing_button(program, caption):
    state = program.shown()
    return next(c["id"] for c in state["form"]["children"] if c["class"] == "Button" and c["text"] == caption)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("program")
    parser.add_argument("baseline")
    args = parser.parse_args()
    with wine.Program(exe=args.program) as program, wine.Program(exe=args.baseline) as baseline:
        targets = [(program, listing_button(program, wine.BUTTONS["Button1"]), []),
                   (baseline, listing_button(baseline, "List"), [])]
        modes = len(wine.probe()["lines"])
        for _ in range(args.rounds):
            for proc, button, times in targets:
                result = wine.reader("click", proc.pid, button, PRESSES)
                assert result["count"] == modes, f"a press listed {result['count']} lines, not {modes}"
                times += result["ms"]
        p, b = (statistics.median(t) for _, _, t in targets)
        print(f"a listing of {modes} modes under Wine ({args.rounds * PRESSES} presses each, alternately):")
        print(f"  program  median {p:.2f} ms\n  baseline median {b:.2f} ms\n  ratio {p / b:.2f}x (goal <= 1.1x)")
        program.close()
        baseline.close()


if __name__ == "__main__":
    main()
