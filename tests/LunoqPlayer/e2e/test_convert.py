"""The convert dialog through the program a user starts: the playing group
becomes an AVI and an MP4 that ffprobe reads with the group's frames."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group, ffprobe_frames, outputs  # noqa: E402


class ConvertTest(unittest.TestCase):
    def test_the_convert_dialog_writes_an_avi_and_an_mp4_of_the_whole_group(self):
        # One group of 4 channels, 10 s at 25 pictures a second. The dialog's
        # range opens as 10:20:30 to 10:20:39, its last second included: the
        # conversion takes all 250 pictures.
        with e2e.Session("convert", files=4, channels=4, seconds=10) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            out = os.path.join(s.home, "Videos", "Player_Output")
            for radio, extension in (("AVI", ".avi"), ("MP4", ".mp4")):
                with self.subTest(format=radio):
                    s.press("Convert to AVI", within=main)
                    dialog = s.wait_window("Convert")
                    s.do_action(s.find("radio button", radio, within=dialog))
                    s.press("Start", within=dialog)
                    files = e2e.wait_for(lambda: outputs(out, extension) and s.find_all("push button", "Start",
                                                                                        within=dialog),
                                         300, "the %s conversion to end" % radio)
                    s.screenshot("e2e-convert-%s-done.png" % radio.lower())
                    written = outputs(out, extension)
                    self.assertEqual(len(written), 1, written)
                    self.assertEqual(ffprobe_frames(written[0]), 10 * 25, written[0])
                    # The finish message, then the dialog closes.
                    for box in s.find_all("push button", "OK"):
                        s.do_action(box)
                    s.press("Close", within=dialog)
                    s.wait_gone(dialog)
                    del files


if __name__ == "__main__":
    e2e.main()
