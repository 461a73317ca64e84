"""A recorder folder dropped on the main window (as a file manager drops it,
XDND with text/uri-list) is opened: the file page lists its groups."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402


class DropFolderTest(unittest.TestCase):
    def test_a_dropped_folder_is_opened_and_its_groups_listed(self):
        # Started without a source: nothing is listed until the drop.
        with e2e.Session("drop-folder", files=8, channels=4, seconds=10, args=[], ini={"AUTOCHK": "0"}) as s:
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            tree = s.find("tree", within=main)
            self.assertEqual(file_side.group_names(s, tree), [])

            self.assertTrue(s.drop_paths([s.recordings], tree), "the main window took the drop")
            s.wait_log("CRavelleDlg::OnPreviewFinished end")
            e2e.wait_for(lambda: file_side.group_names(s, s.find("tree", within=main)) == ["Group1", "Group2"],
                         what="the two groups of the dropped folder")
            s.screenshot("e2e-drop-folder-listed.png")


if __name__ == "__main__":
    e2e.main()
