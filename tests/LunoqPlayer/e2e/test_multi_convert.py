"""The side-by-side conversion through the program a user starts: the dialog
lists the playing folder's groups, its LunoqConvert workers write one output
per group, the channels side by side, which ffprobe reads with the group's
frames."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group, ffprobe_video, outputs  # noqa: E402


class MultiConvertTest(unittest.TestCase):
    def test_the_workers_write_one_output_per_group_with_the_channels_side_by_side(self):
        # Three groups of 4 channels (320x240), 10 s at 25 pictures a second,
        # starting 10:20:30, 10:20:40 and 10:20:50. The reader ends each file
        # at its last picture's second: 9 s of pictures a group.
        with e2e.Session("multi-convert", files=12, channels=4, seconds=10) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            out = os.path.join(s.home, "Videos", "Player_Output")
            s.press("Convert channels side by side", within=main)
            dialog = s.wait_window("Convert")
            tree = s.find("tree", within=dialog)
            groups = [s.name(c) for c in s.find_all("table cell", re.compile(r"^Group\d+$"), within=tree)]
            self.assertEqual(groups, ["Group1", "Group2", "Group3"])
            select_all = s.find("check box", "Select All", within=dialog)
            self.assertTrue(s.checked(select_all), "every group is chosen at the start")
            self.assertTrue(s.checked(s.find("radio button", "Merge group files", within=dialog)))
            s.screenshot("e2e-multi-convert-groups.png")

            s.press("Start", within=dialog)
            finished = s.wait_window("The conversion has finished.", 600)
            s.screenshot("e2e-multi-convert-done.png")
            s.press("OK", within=finished)
            s.wait_gone(finished)

            written = outputs(out, ".avi")
            self.assertEqual(len(written), 3, written)
            begins = {os.path.basename(os.path.dirname(p)): re.search(r"-(\d{6})-\d{6}-", os.path.basename(p))
                      for p in written}
            self.assertEqual({k: m and m.group(1) for k, m in begins.items()},
                             {"Group1": "102030", "Group2": "102040", "Group3": "102050"})
            for path in written:
                with self.subTest(output=os.path.relpath(path, out)):
                    video = ffprobe_video(path)
                    # Each group whole: 10 s of 25 pictures a second.
                    self.assertEqual(video["frames"], 10 * 25)
                    # Four channels of 320x240 in two rows of two.
                    self.assertEqual((video["width"], video["height"]), (640, 480))

            # Every group row says it is done.
            progress = [s.name(c) for c in s.find_all("table cell", re.compile(r"%$"), within=tree)]
            self.assertEqual(progress, ["100.00%"] * 3)
            s.press("Cancel", within=dialog)
            s.wait_gone(dialog)
            self.assertTrue(s.alive())


if __name__ == "__main__":
    e2e.main()
