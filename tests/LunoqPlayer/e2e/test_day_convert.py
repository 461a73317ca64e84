"""The convert command in .dat day mode (IsAutoPlayNextDatFile=1): once the
day's play has gone on from the first group's files into the next ones, the
convert dialog lists the files playing at that moment, not the group that
was double-clicked."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group  # noqa: E402


def progress_fill(s, region):
    """The played share of the control bar's progress bar (its blue part) in
    that region of the screen."""
    image = s.grab(region)
    y = image.height // 2
    blue = [x for x in range(image.width) if (lambda p: p[2] > p[0] + 60)(image.pixel(x, y))]
    return (max(blue) + 1) / image.width if blue else 0.0


class DayConvertTest(unittest.TestCase):
    def test_the_day_modes_convert_takes_the_files_at_the_play_clock(self):
        # Two groups of 4 channels, 20 s each, from 10:20:30 and 10:20:50, one day.
        with e2e.Session("day-convert", files=8, channels=4, seconds=20, ini={"IsAutoPlayNextDatFile": "1"}) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            # Each channel goes on in its pane with its next file of the day.
            s.wait_log("11111 CDlgVideo::OnPlayChannelNextRecordFile", 90, count=4)
            # The progress bar spans the day (10:20:30 to 10:21:09): past 56 %
            # the clock is in the second files, which play some 17 s more.
            # (Read from the screen alone: the bar stays where it is.)
            pause = s.extents(s.find("push button", re.compile("^(Pause|Play)$"), within=main))
            bar = next(e for e in (s.extents(b) for b in s.find_all("filler", "", within=main))
                       if e[2] > 300 and pause[1] - 20 <= e[1] < pause[1])
            e2e.wait_for(lambda: progress_fill(s, bar) > 0.56, 60, "the play clock in the second files")
            s.press("Convert to AVI", within=main)
            dialog = s.wait_window("Convert")
            paths = e2e.wait_for(lambda: [s.name(c) for c in s.find_all("table cell", re.compile(r"\.dat$"),
                                                                       within=dialog)], what="the dialog's files")
            s.screenshot("e2e-day-convert-dialog.png")
            self.assertEqual([os.path.basename(p) for p in paths],
                             ["00000004.dat", "00000005.dat", "00000006.dat", "00000007.dat"])
            s.press("Close", within=dialog)
            s.wait_gone(dialog)


if __name__ == "__main__":
    e2e.main()
