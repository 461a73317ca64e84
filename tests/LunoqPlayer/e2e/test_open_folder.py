"""The file page's "Choose folders" opens the program's folder tree at the
last folder; OK lists the folder's groups, keeps the folder as the last one
and writes operation-log entry 3."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402


class OpenFolderTest(unittest.TestCase):
    def test_folder_tree_opens_the_chosen_folder(self):
        # Started without a source: nothing is listed until a folder is chosen.
        # (no start-up question about file associations either)
        s = e2e.Session("open-folder", files=8, channels=4, seconds=10, args=[], ini={"AUTOCHK": "0"})
        file_side.add_ini_keys(s, "CONFIG", {"LAST_FOLDER": s.recordings})
        with s:
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            tree = s.find("tree", within=main)
            self.assertEqual(file_side.group_names(s, tree), [])

            s.press("Choose folders", within=main)
            dialog = s.wait_window("Choose folders")
            ok = s.find("push button", "OK", within=dialog)
            s.screenshot("e2e-open-folder-dialog.png")
            s.do_action(ok, "Press" if "Press" in s.actions(ok) else None)
            s.wait_gone(dialog)

            s.wait_log("CRavelleDlg::OnPreviewFinished end")
            e2e.wait_for(lambda: file_side.group_names(s, s.find("tree", within=main)) == ["Group1", "Group2"],
                         what="the two groups of the chosen folder")
            s.screenshot("e2e-open-folder-listed.png")
            self.assertEqual(e2e.read_ini_key(s.ini_path, "LAST_FOLDER"), s.recordings + "/")
            e2e.wait_for(lambda: any(op == 3 for _, op, _ in file_side.operation_rows(s)),
                         what="operation-log entry 3")


if __name__ == "__main__":
    e2e.main()
