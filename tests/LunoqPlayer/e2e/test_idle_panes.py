"""What the playback page's panes show while no channel plays in them, through
the program a user starts: the main window's background picture, never what
another window or page left there. Judged by the panes' pixels against the
idle panes' first picture and against the file page that lay over them."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import close_window, wait_positions  # noqa: E402


def leftover_share(pane, behind, idle, step=3):
    """Share of a pane's sampled pixels that repeat what lay there before
    (behind) where the idle picture has another colour."""
    same = total = 0
    for y in range(0, pane.height, step):
        for x in range(0, pane.width, step):
            p = pane.pixel(x, y)
            if p == idle.pixel(x, y):
                continue
            total += 1
            same += p == behind.pixel(x, y)
    return same / total if total else 0.0


def frame_shown(pane, idle):
    """Whether the pane's frame (painted around the video by the pane itself)
    is on the screen: the playback page shows."""
    return all(pane.pixel(1, y) == idle.pixel(1, y) for y in range(10, pane.height - 10, 7))


class IdlePanesTest(unittest.TestCase):
    def assert_idle(self, s, regions, idle, what, shot):
        """Waits until every pane shows its idle picture again."""
        try:
            e2e.wait_for(lambda: all(s.grab(r).mean_difference(idle[i]) < 2.0 for i, r in enumerate(regions)), 30,
                         "the panes to show the background picture %s" % what)
        finally:
            s.screenshot(shot)

    def test_free_panes_show_the_background_picture(self):
        with e2e.Session("idle-panes", files=8, channels=4, seconds=10) as s:
            main = s.wait_main_window()
            s.press("Play preview", within=main)
            regions = [s.extents(p) for p in s.wait_video_panes(4)]
            # The free panes' picture: the main window's background picture
            # (dark, with the camera drawn in a lighter grey).
            idle = [e2e.wait_for(lambda: (lambda g: g if (28, 33, 39) in g.colours() else None)(s.grab(r)), 60,
                                 "pane %d to show the background picture" % (i + 1)) for i, r in enumerate(regions)]
            s.screenshot("e2e-idle-panes.png")

            with self.subTest(case="playing after the file page"):
                s.press("Files", within=main)
                tree = s.find("tree")
                behind = s.grab()
                s.screenshot("e2e-idle-panes-file-page.png")
                s.double_click(s.find("table cell", re.compile(r"^2023-09-15 10:20:30--"), within=tree))
                # Until a channel's picture comes the pane shows the background
                # picture; never the file page that lay over it.
                worst = [0.0] * len(regions)

                def all_playing():
                    screen = s.grab()
                    playing = 0
                    panes = [screen.crop(*r) for r in regions]
                    if not all(frame_shown(pane, idle[i]) for i, pane in enumerate(panes)):
                        return False  # the file page still shows
                    for i, pane in enumerate(panes):
                        share = leftover_share(pane, behind.crop(*regions[i]), idle[i])
                        if share > 0.3 and max(worst) <= 0.3:
                            screen.save_png(os.path.join(e2e.OUT_DIR, "e2e-idle-panes-leftover.png"))
                        worst[i] = max(worst[i], share)
                        playing += pane.diff_share(idle[i]) > 0.5 and pane.diff_share(behind.crop(*regions[i])) > 0.5
                    return playing == len(regions)
                e2e.wait_for(all_playing, 120, "the four panes to play", interval=0.0)
                s.screenshot("e2e-idle-panes-playing.png")
                for i, share in enumerate(worst):
                    self.assertLess(share, 0.3, "pane %d showed the file page before its picture (%.2f)" % (i + 1, share))

            with self.subTest(case="stopped"):
                s.press("Stop", within=main)
                wait_positions(s, lambda p: p[-1][1] == 0, "the bar to show 0 s")
                s.find("push button", "Play", within=main)
                self.assert_idle(s, regions, idle, "once stopped", "e2e-idle-panes-stopped.png")

            with self.subTest(case="a dialog closed over the stopped panes"):
                s.press("Settings", within=main)
                dialog = s.wait_window("Settings")
                s.screenshot("e2e-idle-panes-dialog.png")
                close_window(s, dialog, "Cancel")
                self.assert_idle(s, regions, idle, "after the dialog", "e2e-idle-panes-dialog-closed.png")

            with self.subTest(case="the file page shown and left again"):
                s.press("Files", within=main)
                s.find("tree")
                s.press("Play preview", within=main)
                s.wait_video_panes(4)
                self.assert_idle(s, regions, idle, "after the file page", "e2e-idle-panes-back.png")


if __name__ == "__main__":
    e2e.main()
