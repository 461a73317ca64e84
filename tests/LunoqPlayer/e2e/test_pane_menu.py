"""A pane's menu (right button on a playing pane, entries chosen with the
keyboard) through the program a user starts: the video information of the
pane's file, the picture modes, the mirror and the pane's stop. The arrow
keys that choose the entries are the menu's: the play rate stays."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402
from playback_steps import play_first_group, speed_label, wait_moving, wait_still  # noqa: E402

# The menu of a playing pane, top to bottom, separators left out.
ENTRIES = ["Stop playback", "1 window", "2 windows", "4 windows", "9 windows", "Fill the window",
           "Picture's own proportion", "16:9", "4:3", "Mirror", "Mirror all", "Video information", "Settings",
           "Full screen"]


def dark(p):
    return sum(p) < 40


def bars(image):
    """(left, top): the widths of the black bars beside and above the picture
    (on the middle row and column, inside the pane's 3 px frame)."""
    left = 0
    y = image.height // 2
    while 3 + left < image.width // 2 and dark(image.pixel(3 + left, y)):
        left += 1
    top = 0
    x = image.width // 2
    while 3 + top < image.height // 2 and dark(image.pixel(x, 3 + top)):
        top += 1
    return left, top


def slant(image, d=4, step=3):
    """How much the brightness changes along rising diagonals and along
    falling ones (mean over the picture inside the pane's frame)."""
    along = across = n = 0
    for y in range(4 + d, image.height - 4 - d, step):
        for x in range(4, image.width - 4 - d, step):
            p = sum(image.pixel(x, y))
            along += abs(p - sum(image.pixel(x + d, y - d)))
            across += abs(p - sum(image.pixel(x + d, y + d)))
            n += 1
    return along / n, across / n


class PaneMenuTest(unittest.TestCase):
    def choose(self, s, pane, entry):
        x, y, w, h = s.extents(pane)
        s.click_at(x + w // 2, y + h // 2, button=3)
        try:
            s.wait_popup(x + w // 2 + 5, y + h // 2 + 5, timeout=15)
        except e2e.E2EError:
            # On a loaded machine a right press on a playing pane is now and
            # then lost (no menu, nothing in the log): the user presses again.
            s.click_at(x + w // 2, y + h // 2, button=3)
            s.wait_popup(x + w // 2 + 5, y + h // 2 + 5)
        s.key(*(["Down"] * (ENTRIES.index(entry) + 1)))
        s.key("Return")
        s.wait_popup_gone(x + w // 2 + 5, y + h // 2 + 5)

    def test_the_pane_menu_commands(self):
        # One group of four channels of 320x240 pictures, long enough to play
        # all along.
        with e2e.Session("pane-menu", files=4, channels=4, seconds=180) as s:
            panes = play_first_group(s)
            main = s.wait_window("PentarPlayer")
            s.press("4 windows", within=main)
            panes = s.wait_video_panes(4)
            first = s.extents(panes[0])
            wait_moving(s, first, "the first pane to play")
            speed = speed_label(s, main)
            one_x = s.grab(speed)

            with self.subTest(entry="Video information"):
                self.choose(s, panes[0], "Video information")
                dialog = s.wait_window("Video information")
                cells = e2e.wait_for(lambda: [s.name(c) for c in s.find_all("table cell", within=dialog)] or None,
                                     60, "the information's rows")
                rows = dict(zip(cells[0::2], cells[1::2]))
                s.screenshot("e2e-pane-video-information.png")
                self.assertEqual(rows.get("File name"), "00000000.dat", rows)
                self.assertEqual((rows.get("Width"), rows.get("Height")), ("320", "240"), rows)
                self.assertEqual(rows.get("Channel"), "1", rows)
                # The recording's audio: G.711 A-law (code 4) at 8000 Hz.
                self.assertEqual((rows.get("Audio format"), rows.get("Audio sample rate")), ("4", "8000 Hz"), rows)
                # (Esc never cancels a dialog of the main window)
                s.press("Close", within=dialog)
                s.wait_gone(dialog)
                # The panes take the mouse again once the dialog's modal run has
                # ended: a click selects the pane (its log line).
                clicks = len(s.log_lines("CDlgVideo::ClickView Enters"))
                s.click(panes[0])
                s.wait_log("CDlgVideo::ClickView Enters", 60, count=clicks + 1)

            with self.subTest(entry="picture modes"):
                # The pane is wider than 4:3 and narrower than 16:9.
                self.assertGreater(first[2] * 3, first[3] * 4)
                self.assertLess(first[2] * 9, first[3] * 16)
                cases = [
                    # (entry, bars beside, bars above)
                    ("Picture's own proportion", True, False),
                    ("16:9", False, True),
                    ("4:3", True, False),
                    ("Fill the window", False, False),
                ]
                for entry, beside, above in cases:
                    self.choose(s, panes[0], entry)

                    def shown():
                        left, top = bars(s.grab(first))
                        return (left, top) if (left > 4) == beside and (top > 4) == above else None
                    e2e.wait_for(shown, 60, "the picture of mode %r" % entry)
                    s.screenshot("e2e-pane-mode-%s.png" % entry.split()[0].strip("'s").replace(":", "x").lower())

            with self.subTest(entry="Mirror"):
                # The recording's pictures are cut by edges that rise to the
                # right ("/"); mirrored, they fall ("\").
                def rising(image):
                    along, across = slant(image)
                    return along < across / 2

                def falling(image):
                    along, across = slant(image)
                    return across < along / 2
                self.assertTrue(rising(s.grab(first)))
                self.choose(s, panes[0], "Mirror")
                e2e.wait_for(lambda: falling(s.grab(first)), 60, "the first pane mirrored")
                self.assertTrue(rising(s.grab(s.extents(panes[1]))), "the second pane as it was")
                s.screenshot("e2e-pane-mirrored.png")
                self.choose(s, panes[0], "Mirror")
                e2e.wait_for(lambda: rising(s.grab(first)), 60, "the first pane as it was")

            with self.subTest(entry="the arrow keys"):
                self.assertEqual(s.grab(speed).diff_share(one_x, step=1), 0.0, "the rate label still shows 1X")
                codes = [op for _, op, _ in file_side.operation_rows(s)]
                self.assertNotIn(17, codes, "no slower play")

            with self.subTest(entry="Stop playback"):
                playing = s.grab(first)
                self.choose(s, panes[0], "Stop playback")
                idle = wait_still(s, first, "the stopped pane to hold its picture")
                s.screenshot("e2e-pane-stopped.png")
                self.assertGreater(idle.diff_share(playing), 0.5, "the stopped pane no longer shows the video")
                # The other panes play on.
                wait_moving(s, s.extents(s.video_panes()[1]), "the second pane to play on")


if __name__ == "__main__":
    e2e.main()
