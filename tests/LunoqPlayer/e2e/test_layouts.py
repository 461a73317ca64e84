"""The panes' layouts through the program a user starts: each layout button of
the control bar arranges its number of panes in its grid (the panes' places
on the screen), and a double-click on a pane makes it fill the grid until the
next double-click."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group, wait_moving  # noqa: E402

# (button, panes, columns, rows, the band of the grid's height they take:
# top and height in sevenths)
LAYOUTS = [
    ("1 window", 1, 1, 1, (0, 7)),
    ("2 windows", 2, 2, 1, (1, 5)),
    ("4 windows", 4, 2, 2, (0, 7)),
    ("9 windows", 9, 3, 3, (0, 7)),
    ("12 windows", 12, 4, 3, (0, 7)),
    ("16 windows", 16, 4, 4, (0, 7)),
    ("25 windows", 25, 5, 5, (0, 7)),
]


def overlap(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def near(a, b, slack):
    return all(abs(x - y) <= slack for x, y in zip(a, b))


class LayoutsTest(unittest.TestCase):
    def test_each_layout_arranges_its_grid_and_a_double_click_zooms_one_pane(self):
        with e2e.Session("layouts", files=4, channels=4, seconds=30) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            s.press("1 window", within=main)
            whole = s.extents(e2e.wait_for(lambda: (lambda p: p[0] if len(p) == 1 else None)(s.video_panes()), 60,
                                           "one pane"))
            for button, count, cols, rows, (top, height) in LAYOUTS:
                with self.subTest(layout=button):
                    s.press(button, within=main)
                    panes = e2e.wait_for(lambda: (lambda p: p if len(p) == count else None)(s.video_panes()), 60,
                                         "%d panes" % count)
                    boxes = [s.extents(p) for p in panes]
                    for i, a in enumerate(boxes):
                        self.assertTrue(a[2] > 0 and a[3] > 0, a)
                        for b in boxes[i + 1:]:
                            self.assertFalse(overlap(a, b), (a, b))
                    # In the grid's area, in its columns and rows, all of one size.
                    band = (whole[0], whole[1] + whole[3] * top // 7, whole[2], whole[3] * height // 7)
                    self.assertTrue(near(e2e.bounding_box(boxes), band, 4 * max(cols, rows)),
                                    (e2e.bounding_box(boxes), band))
                    self.assertEqual(len({b[0] for b in boxes}), cols, boxes)
                    self.assertEqual(len({b[1] for b in boxes}), rows, boxes)
                    self.assertLessEqual(max(b[2] for b in boxes) - min(b[2] for b in boxes), 2, boxes)
                    self.assertLessEqual(max(b[3] for b in boxes) - min(b[3] for b in boxes), 2, boxes)
                    s.screenshot("e2e-layout-%d.png" % count)

            with self.subTest(control="double-click zoom"):
                s.press("4 windows", within=main)
                panes = e2e.wait_for(lambda: (lambda p: p if len(p) == 4 else None)(s.video_panes()), 60, "4 panes")
                cell = s.extents(panes[3])
                s.double_click(panes[3])
                zoomed = e2e.wait_for(lambda: (lambda p: p if len(p) == 1 else None)(s.video_panes()), 60,
                                      "the pane alone")
                self.assertTrue(near(s.extents(zoomed[0]), whole, 4), (s.extents(zoomed[0]), whole))
                wait_moving(s, s.extents(zoomed[0]), "the zoomed pane to play")
                s.screenshot("e2e-layout-zoomed.png")
                s.double_click(zoomed[0])
                panes = e2e.wait_for(lambda: (lambda p: p if len(p) == 4 else None)(s.video_panes()), 60,
                                     "the 4 panes again")
                self.assertEqual(s.extents(panes[3]), cell)


if __name__ == "__main__":
    e2e.main()
