"""The program starts on a recorder folder: the file page's group tree lists
the folder's groups, and a double-click on a group's row plays it on the
playback page (the panes' pictures move on)."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402


class FilePageTest(unittest.TestCase):
    def test_groups_listed_and_a_double_click_plays_one(self):
        # 8 files of 4 channels, 10 s each: two groups, 10:20:30 and 10:20:40.
        with e2e.Session("file-page", files=8, channels=4, seconds=10) as s:
            s.wait_main_window()
            tree = s.find("tree")
            groups = s.find_all("table cell", re.compile(r"^Group\d+$"), within=tree)
            self.assertEqual(sorted(s.name(g) for g in groups), ["Group1", "Group2"])
            times = [s.name(c) for c in s.find_all("table cell", re.compile(r"--"), within=tree)]
            self.assertEqual(times, ["2023-09-15 10:20:30--10:20:40", "2023-09-15 10:20:40--10:20:50"])
            self.assertTrue(s.find_all("label", "2"), "the group count under the previews")
            s.screenshot("e2e-file-page.png")

            # The group's time cell (a double-click on its name only opens the row).
            first = s.find("table cell", "2023-09-15 10:20:30--10:20:40", within=tree)
            s.double_click(first)
            s.wait_log("CRavelleDlg::PrepareGroupPanels: 4 files", e2e.START_TIMEOUT)
            panes = s.wait_video_panes(4)
            # Each pane's picture moves on: it changes, and changes again
            # (a pane that starts late first leaves what was there before).
            for pane in panes:
                for _ in range(2):
                    before = s.grab_object(pane)
                    e2e.wait_for(lambda: s.grab_object(pane).diff_share(before) > 0.05, 60,
                                 "the picture of the pane at %s to move on" % (s.extents(pane),))
            s.screenshot("e2e-playback-page.png")

if __name__ == "__main__":
    e2e.main()
