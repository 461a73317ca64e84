"""The file list's "Convert" and "Merge files" through the program a user
starts. Convert opens the multi-convert dialog in its convert-format mode
with the chosen files alone; its workers write one output a chosen file.
Merge files opens it in its merge mode with the chosen group; its worker
writes one output holding the group's channels side by side. ffprobe reads
each output with the frames of its recordings; after each dialog the main
window takes clicks again."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from file_side import FILE_MENU, GROUP_MENU, choose_menu, file_rows, group_rows  # noqa: E402
from playback_steps import ffprobe_video, outputs, video_frame  # noqa: E402

# The recordings' pictures: 320x240, 25 a second, 10 s a file.
WIDTH, HEIGHT, FRAMES = 320, 240, 10 * 25


def dialog_rows(s, dialog):
    """The dialog's tree as [(group, channel, file)] of its file rows, in
    order. The file list's dialog starts with its groups expanded, their
    channel rows closed: each is opened as a user does (a click on it and
    the right arrow key)."""
    tree = s.find("tree", within=dialog)
    left = s.extents(tree)[0]

    def cells():
        """The cells of the first column (a group row names its audio channel further right)."""
        return [(c, s.name(c)) for c in s.find_all("table cell", within=tree) if s.extents(c)[0] < left + 100]

    def rows():
        out, group, channel = [], None, None
        for _, text in cells():
            if re.fullmatch(r"Group\d+", text):
                group = text
            elif re.fullmatch(r"Channel \d+", text):
                channel = text
            elif text.endswith(".dat"):
                out.append((group, channel, os.path.basename(text)))
        return out

    channels = e2e.wait_for(lambda: [text for _, text in cells() if re.fullmatch(r"Channel \d+", text)],
                            what="the dialog's channel rows")
    for i in range(len(channels)):
        cell = [c for c, text in cells() if re.fullmatch(r"Channel \d+", text)][i]
        s.click(cell, at=(0.8, 0.5))
        s.key("Right")
        e2e.wait_for(lambda: len(rows()) > i, what="the files of channel row %d" % (i + 1))
    return rows()


def mode(s, dialog):
    """The checked mode radio, the mode radios that show and whether the
    output format can be chosen (its box shows with its label; the box is
    named by the format it holds)."""
    radios = s.find_all("radio button", within=dialog)
    return ([s.name(r) for r in radios if s.checked(r)], sorted(s.name(r) for r in radios),
            bool(s.find_all("label", re.compile(r"^Output format"), within=dialog)))


class FileListConvertTest(unittest.TestCase):
    def run_dialog(self, s, dialog, shot):
        """Starts the dialog's conversion, waits for its end and answers it;
        returns the files it wrote."""
        out = os.path.join(s.home, "Videos", "Player_Output")
        before = set(outputs(out, ".avi"))
        s.press("Start", within=dialog)
        finished = s.wait_window("The conversion has finished.", 600)
        s.screenshot(shot)
        s.press("OK", within=finished)
        s.wait_gone(finished)
        return sorted(set(outputs(out, ".avi")) - before)

    def close_and_click_main(self, s, main, dialog, shot):
        """Closes the dialog; the main window then takes a click: its Tree tab
        shows the group tree again."""
        s.press("Cancel", within=dialog)
        s.wait_gone(dialog)
        s.click(s.find("page tab", "Tree", within=main))
        e2e.wait_for(lambda: s.find_all("tree", within=main), what="the group tree after a click on its tab")
        s.screenshot(shot)
        self.assertTrue(s.alive())

    def test_convert_and_merge_of_the_chosen_recordings(self):
        # Two groups of two channels: 10:20:30 (files 0, 1) and 10:20:40 (files 2, 3).
        with e2e.Session("file-list-convert", files=4, channels=2, seconds=10) as s:
            main = s.wait_main_window()

            # Convert: the first group's channel 1 and the second group's
            # channel 2, chosen with a click and a ctrl+click in the Files view.
            s.press("Files", within=main, role="page tab")
            rows = e2e.wait_for(lambda: (lambda r: r if len(r) == 4 else None)(file_rows(s, main)),
                                what="four files listed")
            by_name = {os.path.basename(path): cell for cell, _, path in rows}
            s.click(by_name["00000000.dat"])
            s.xdotool("keydown", "ctrl")
            try:
                s.click(by_name["00000003.dat"])
            finally:
                s.xdotool("keyup", "ctrl")
            choose_menu(s, by_name["00000003.dat"], FILE_MENU, "Convert", select=False)
            dialog = s.wait_window("Convert")
            self.assertEqual(dialog_rows(s, dialog), [("Group1", "Channel 1", "00000000.dat"),
                                                      ("Group2", "Channel 2", "00000003.dat")])
            self.assertEqual(mode(s, dialog), (["Convert format"], sorted(
                ["Convert format", "Merge group files", "Merge all files by time", "Merge all files by order"]), True))
            # The groups show their channels, the Expand box unticked all the same.
            self.assertFalse(s.checked(s.find("check box", "Expand", within=dialog)))
            s.screenshot("e2e-file-list-convert-dialog.png")
            converted = self.run_dialog(s, dialog, "e2e-file-list-convert-done.png")
            # One output a chosen file, in its group's folder, named by the
            # group's times, its kind, channel and number.
            self.assertEqual([(os.path.basename(os.path.dirname(p)), re.sub(r"^DAT-\d{8}-", "", os.path.basename(p)))
                              for p in converted],
                             [("Group1", "102030-102040-0-0-0.avi"), ("Group2", "102040-102050-0-1-3.avi")], converted)
            for path in converted:
                with self.subTest(output=path):
                    video = ffprobe_video(path)
                    self.assertEqual((video["frames"], video["width"], video["height"]), (FRAMES, WIDTH, HEIGHT))
            progress = [s.name(c) for c in s.find_all("table cell", re.compile(r"%$"), within=dialog)]
            self.assertTrue(progress and set(progress) == {"100.00%"}, progress)
            self.close_and_click_main(s, main, dialog, "e2e-file-list-convert-closed.png")

            # Merge files: the second group's row in the Groups view.
            s.press("Groups", within=main, role="page tab")
            groups = e2e.wait_for(lambda: (lambda r: r if len(r) == 2 else None)(group_rows(s, main)),
                                  what="two groups listed")
            second = [cell for cell, begin in groups if "10:20:40" in begin]
            self.assertEqual(len(second), 1, [begin for _, begin in groups])
            choose_menu(s, second[0], GROUP_MENU, "Merge files")
            dialog = s.wait_window("Convert")
            self.assertEqual(dialog_rows(s, dialog), [("Group1", "Channel 1", "00000002.dat"),
                                                      ("Group1", "Channel 2", "00000003.dat")])
            # Merging by group alone: the other modes are not offered.
            self.assertEqual(mode(s, dialog), (["Merge group files"], ["Merge group files"], False))
            s.screenshot("e2e-file-list-merge-dialog.png")
            written = self.run_dialog(s, dialog, "e2e-file-list-merge-done.png")
            # One file: the group's 10 s with its two channels side by side.
            self.assertEqual(len(written), 1, written)
            self.assertRegex(os.path.basename(written[0]), r"-102040-102050-")
            video = ffprobe_video(written[0])
            self.assertEqual((video["frames"], video["width"], video["height"]), (FRAMES, 2 * WIDTH, HEIGHT))
            # Its right half is channel 2's recording, converted alone above,
            # at most a few pictures behind channel 1 (the channels beside
            # the first catch up with it by a frame a step).
            right = video_frame(written[0], 100).crop(WIDTH, 0, WIDTH, HEIGHT)
            alone = [video_frame(converted[1], i) for i in range(95, 101)]
            self.assertLess(min(right.mean_difference(a) for a in alone), 3, "channel 2's picture beside channel 1's")
            self.close_and_click_main(s, main, dialog, "e2e-file-list-merge-closed.png")


if __name__ == "__main__":
    e2e.main()
