"""The playback page's channel strip through the program a user starts: the
groups' record bars on the channels' rows of the day, and a double-click on
a channel's bar plays that channel of the group there from the time under
the pointer."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group, wait_positions, wait_moving  # noqa: E402

FIRST_GROUP_UTC = 1694773230  # 2023-09-15 10:20:30
SECONDS = 600
# The colour of a normal recording's bar ([COLOR] NormalRecord).
GREEN = (34, 177, 76)


def green_columns(image):
    """{row: [columns]} of the bar colour in the strip's picture."""
    rows = {}
    for y in range(image.height):
        cols = [x for x in range(image.width) if image.pixel(x, y) == GREEN]
        if cols:
            rows[y] = cols
    return rows


class ChannelStripTest(unittest.TestCase):
    def test_the_record_bars_show_the_groups_and_a_double_click_plays_there(self):
        # Two groups of two channels, 10 minutes each, one after the other:
        # on the day's scale each is a few pixels wide.
        with e2e.Session("channel-strip", files=4, channels=2, seconds=SECONDS, datgen_args=["--fps", "5"]) as s:
            play_first_group(s, channels=2)
            main = s.wait_window("PentarPlayer")
            tree = s.find(None, "Curves", within=main)
            x, y, w, h = s.extents(tree)
            s.click_at(x + w // 2, y + 10)  # the panel's first entry: the channel strip
            strip = s.find(None, "Channel records", within=main)
            region = s.extents(strip)
            rows = e2e.wait_for(lambda: (lambda r: r if r else None)(green_columns(s.grab(region))), 60,
                                "the record bars")
            s.screenshot("e2e-channel-strip.png")
            # The day's summary row and the two channels' rows, in bands of the same columns.
            bands = []
            for row in sorted(rows):
                if not bands or row != bands[-1][-1] + 1:
                    bands.append([])
                bands[-1].append(row)
            self.assertEqual(len(bands), 3, bands)
            columns = {tuple((min(rows[r]), max(rows[r])) for r in band)[0] for band in bands}
            self.assertEqual(len(columns), 1, columns)
            left, right = columns.pop()
            # 20 minutes of the day's 24 hours.
            self.assertLessEqual(abs((right - left + 1) - region[2] * 2 * SECONDS / 86400), 4, (left, right))

            # A double-click near the right end of the second channel's bar:
            # that channel of the second group, from several minutes in.
            middle = bands[2][len(bands[2]) // 2]
            s.click_at(region[0] + right - 1, region[1] + middle, count=2)
            shown = wait_positions(s, lambda p: p[-1][0] == FIRST_GROUP_UTC + SECONDS and p[-1][1] > 0,
                                   "the second group to play from the time under the pointer")
            self.assertGreater(shown[-1][1], 60, shown[-1])
            self.assertLess(shown[-1][1], SECONDS, shown[-1])
            pane = e2e.wait_for(lambda: (lambda p: p[0] if len(p) == 1 else None)(s.video_panes()), 60,
                                "the channel alone in the grid")
            wait_moving(s, s.extents(pane), "the channel's pane to play")
            s.screenshot("e2e-channel-strip-played.png")
            # The pane's video information: the second group's file of the second channel.
            x, y, w, h = s.extents(pane)
            s.click_at(x + w // 2, y + h // 2, button=3)
            s.wait_popup(x + w // 2 + 5, y + h // 2 + 5)
            s.key(*(["Down"] * 12))  # "Video information" (see test_pane_menu.py)
            s.key("Return")
            dialog = s.wait_window("Video information")
            cells = e2e.wait_for(lambda: [s.name(c) for c in s.find_all("table cell", within=dialog)] or None, 60,
                                 "the information's rows")
            rows = dict(zip(cells[0::2], cells[1::2]))
            self.assertEqual((rows.get("File name"), rows.get("Channel")), ("00000003.dat", "2"), rows)
            s.press("Close", within=dialog)
            s.wait_gone(dialog)


if __name__ == "__main__":
    e2e.main()
