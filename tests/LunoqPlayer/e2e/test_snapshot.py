"""The control bar's Snapshot through the program a user starts: the save
dialog offers a name of the time and the channel in the output folder of the
settings, and the picture of the selected pane is written under the chosen
name as the name's ending says (ffprobe reads it with the channel's picture
size); any other ending writes nothing and tells the user."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402
from playback_steps import play_first_group, wait_moving, ffprobe_video  # noqa: E402


class SnapshotTest(unittest.TestCase):
    def save_as(self, s, main, path=None):
        """Snapshot, and the save dialog's name replaced by path (None: the name it offers)."""
        s.press("Snapshot", within=main)

        def name_edit():
            for w in s.windows():
                if s.showing(w) and s.role(w) == "dialog":
                    for edit in s.find_all("text", within=w):
                        if re.search(r"^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d_1\.jpg$", s.text_of(edit)):
                            return w, edit
            return None
        dialog, edit = e2e.wait_for(name_edit, 60, "the save dialog with the snapshot's name")
        s.screenshot("e2e-snapshot-save-dialog.png")
        if path:
            s.set_text(edit, path)
        s.press("Save", within=dialog)
        s.wait_gone(dialog)

    def test_snapshot_writes_the_selected_channels_picture(self):
        s = e2e.Session("snapshot", files=4, channels=4, seconds=30)
        output = os.path.join(s.root, "output")
        os.makedirs(output)
        file_side.add_ini_keys(s, "CONFIG", {"OUTPUT_PATH": output})
        with s:
            panes = play_first_group(s)
            main = s.wait_window("PentarPlayer")
            wait_moving(s, s.extents(panes[0]), "the first pane to play")
            folder = os.path.join(s.root, "pictures")
            os.makedirs(folder)
            cases = [
                # (the name typed, None: the one offered; where it lands; ffprobe's codec)
                (None, output, "mjpeg"),
                (os.path.join(folder, "two.bmp"), folder, "bmp"),
                (os.path.join(folder, "three.jpg"), folder, "mjpeg"),
            ]
            for typed, where, codec in cases:
                with self.subTest(name=typed):
                    before = set(os.listdir(where))
                    self.save_as(s, main, typed)
                    new = e2e.wait_for(lambda: sorted(set(os.listdir(where)) - before), 60, "a picture in %s" % where)
                    self.assertEqual(len(new), 1, new)
                    if typed:
                        self.assertEqual(new[0], os.path.basename(typed))
                    else:
                        self.assertRegex(new[0], r"^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d_1\.jpg$")
                    path = os.path.join(where, new[0])
                    picture = e2e.wait_for(
                        lambda: os.path.getsize(path) > 0 and (lambda v: v if v["width"] else None)(ffprobe_video(path)),
                        60, "ffprobe to read %s" % path)
                    self.assertEqual((picture["codec"], picture["width"], picture["height"]), (codec, 320, 240))
            with self.subTest(name="another ending"):
                self.save_as(s, main, os.path.join(folder, "four.BMP"))
                box = s.wait_window("Please save the snapshot under a name ending in .jpg or .bmp")
                s.screenshot("e2e-snapshot-wrong-name.png")
                s.press("OK", within=box)
                s.wait_gone(box)
                self.assertEqual(sorted(os.listdir(folder)), ["three.jpg", "two.bmp"])


if __name__ == "__main__":
    e2e.main()
