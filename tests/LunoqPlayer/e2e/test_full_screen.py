"""Full screen through the program a user starts: the grid alone takes the
screen with the floating control bar, and Esc brings the page back."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group  # noqa: E402


class FullScreenTest(unittest.TestCase):
    def test_full_screen_shows_only_the_grid_and_esc_leaves_it(self):
        with e2e.Session("full-screen", files=8, channels=4, seconds=10) as s:
            panes = play_first_group(s)
            main = s.wait_window("PentarPlayer")
            s.press("Full screen", within=main)
            e2e.wait_for(lambda: s.extents(main)[2:] == e2e.SCREEN, 30, "the main window to take the screen")
            # The grid's panes fill the screen: the curves and the picker strip are gone.
            grid = e2e.bounding_box([s.extents(p) for p in s.video_panes()])
            self.assertGreater(grid[2], e2e.SCREEN[0] * 0.95, grid)
            self.assertGreater(grid[3], e2e.SCREEN[1] * 0.85, grid)
            # The floating control bar stays, its full-screen button now leaves.
            s.find("push button", "Leave full screen")
            s.screenshot("e2e-full-screen.png")
            # Esc from the window the keyboard is in (a pane: X gives the keys
            # to the window under the pointer when no window manager runs).
            s.click(s.video_panes()[0])
            s.key("Escape")
            s.find("push button", "Full screen")
            e2e.wait_for(lambda: s.extents(main)[2:] != e2e.SCREEN, 30, "the main window to leave full screen")
            grid = e2e.bounding_box([s.extents(p) for p in s.video_panes()])
            self.assertLess(grid[2], e2e.SCREEN[0] * 0.9, grid)
            s.screenshot("e2e-full-screen-left.png")
            del panes


if __name__ == "__main__":
    e2e.main()
