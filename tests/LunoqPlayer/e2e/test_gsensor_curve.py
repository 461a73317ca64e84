"""The G-sensor curve while a group plays: the curve panel's "Acceleration"
entry shows the acceleration window, and the recording's G-sensor side data
(lunoq-datgen writes one sample a second on every channel) becomes lines in
the series' colours that grow as the play goes on."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group  # noqa: E402

# The colours of the x, y and z lines.
SERIES = {"x": (20, 20, 230), "y": (235, 26, 32), "z": (28, 124, 50)}
# Left of this the window draws the legend (in the same colours) and the scale.
PLOT_LEFT = 60


def line_columns(image):
    """For each series, the columns of the plot area where its colour shows."""
    found = {k: set() for k in SERIES}
    colours = {v: k for k, v in SERIES.items()}
    for y in range(image.height):
        for x in range(PLOT_LEFT, image.width):
            k = colours.get(image.pixel(x, y))
            if k:
                found[k].add(x)
    return found


def span(columns):
    return max(columns) - min(columns) if columns else 0


class GSensorCurveTest(unittest.TestCase):
    def test_the_acceleration_window_draws_the_side_datas_lines_while_a_group_plays(self):
        # A group of 30 s: the curves' time axis spans at least 5 minutes, so
        # a second of play is some 3 to 4 pixels of line.
        with e2e.Session("gsensor-curve", files=4, channels=4, seconds=30) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            # The panel's entries are painted rows: "Acceleration" is the
            # fourth (the channel group's header, the curve group's header,
            # Speed, Acceleration).
            tree = s.find(None, "Curves", within=main)
            x, y, w, h = s.extents(tree)
            row = h // 8 if h <= 160 else 20
            s.click_at(x + w // 2, y + row * 3 + row // 2)
            window = s.extents(s.find(None, "Acceleration", within=main))
            self.assertFalse(s.find_all(None, "Speed", within=main), "the speed curve gave way")

            # The three lines (x 2 to 5 G, y -5 G, z 1 G) lie apart; each runs
            # across the seconds played and grows as the play goes on.
            def drawn():
                columns = line_columns(s.grab(window))
                return columns if all(span(columns[k]) >= 12 for k in SERIES) else None
            first = e2e.wait_for(drawn, 60, "the x, y and z lines in the acceleration window")
            e2e.wait_for(lambda: span(line_columns(s.grab(window))["y"]) >= span(first["y"]) + 10, 60,
                         "the y line to grow with the play")
            s.screenshot("e2e-gsensor-curve.png")


if __name__ == "__main__":
    e2e.main()
