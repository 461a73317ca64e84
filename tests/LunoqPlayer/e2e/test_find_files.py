"""The top bar's "Find files" (its right-click menu) runs the file search
dialog in its modal loop: a typed drive folder offers its day folder, and a
search by time lists the groups of that day that overlap the range, one that
began before the range and runs into it too."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402


def listed_times(s, main):
    return [s.name(c) for c in s.find_all("table cell", re.compile(r"--"), within=s.find("tree", within=main))]


class FindFilesTest(unittest.TestCase):
    def test_a_search_by_time_lists_the_groups_that_overlap_the_range(self):
        # Three groups of 4 channels, 10 s each, from 10:20:30, in the day
        # folder 2023-09-15 of a drive folder. No source at start.
        s = e2e.Session("find-files", files=12, channels=4, seconds=10, args=[], ini={"AUTOCHK": "0"})
        drive = os.path.join(s.root, "drive")
        s.recordings = os.path.join(drive, "2023-09-15")
        with s:
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            self.assertEqual(listed_times(s, main), [])

            file_side.choose_top_menu(s, main, "Find files", screenshot="e2e-find-files-menu.png")
            dialog = s.wait_window("Find files")

            folder = s.find("text", within=dialog)
            s.focus(folder)
            s.key("ctrl+a")
            s.type_text(drive)
            s.key("Tab")
            e2e.wait_for(lambda: s.find_all(None, "2023-09-15", within=dialog), what="the day folder offered")

            edits = sorted(s.find_all("spin button", within=dialog), key=lambda e: s.extents(e)[1])
            self.assertEqual(len(edits), 2, [s.name(e) for e in edits])
            for edit, text in zip(edits, ("10:20:35", "10:20:45")):
                s.set_text(edit, text)
            e2e.wait_for(lambda: [s.text(e) for e in edits] == ["10:20:35", "10:20:45"],
                         what="the range 10:20:35 to 10:20:45 typed")
            s.screenshot("e2e-find-files-dialog.png")
            s.press("OK", within=dialog)
            s.wait_gone(dialog)

            s.wait_log("CRavelleDlg::OnPreviewFinished end")
            e2e.wait_for(lambda: listed_times(s, main) == ["2023-09-15 10:20:30--10:20:40",
                                                            "2023-09-15 10:20:40--10:20:50"],
                         what="the two groups that overlap 10:20:35 to 10:20:45")
            s.screenshot("e2e-find-files-listed.png")


if __name__ == "__main__":
    e2e.main()
