"""The file page's filters and its lists' right-click menu through the program
a user starts. The time range, a channel and a type, each applied with
Search, list the groups that match; the menu's "Show in folder" asks the
desktop's file manager to show the file, "Play" plays it, "Export frame
times" writes the recording's frame list into a chosen folder and "Copy to
folder..." copies the group's files there byte for byte."""
import filecmp
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402
from file_side import FILE_MENU, GROUP_MENU, choose_menu, file_rows  # noqa: E402

GROUPS = ["2023-09-15 10:20:30--10:20:40", "2023-09-15 10:20:40--10:20:50", "2023-09-15 10:20:50--10:21:00"]


def listed_times(s, main):
    return [s.name(c) for c in s.find_all("table cell", re.compile(r"--"), within=s.find("tree", within=main))]


def range_edits(s, main):
    """((start date, start time), (end date, end time)): the range's edits, each named by its label."""
    def edits(name):
        return tuple(sorted(s.find_all("spin button", name, within=main), key=lambda e: s.extents(e)[0]))
    return edits("Start"), edits("End")


class FileListTest(unittest.TestCase):
    def test_filters_and_the_list_menu(self):
        with e2e.Session("file-list", files=12, channels=4, seconds=10) as s:
            shown = s.serve_file_manager()
            main = s.wait_main_window()
            self.assertEqual(listed_times(s, main), GROUPS)

            def search(expected, what):
                s.press("Search", within=main)
                e2e.wait_for(lambda: listed_times(s, main) == expected, what=what)

            # Ranges: the groups they overlap, bounds included.
            ranges = (
                (("2023-09-15", "10:20:45"), ("2023-09-15", "10:20:55"), GROUPS[1:]),
                (("2023-09-15", "10:21:00"), ("2023-09-15", "10:30:00"), GROUPS[2:]),  # the last group's end
                (("2023-09-14", "08:00:00"), ("2023-09-15", "10:20:30"), GROUPS[:1]),  # the first group's start
                (("2023-09-16", "00:00:00"), ("2023-09-16", "23:59:59"), []),
                (("2023-09-15", "00:00:00"), ("2023-09-15", "23:59:59"), GROUPS),
            )
            for begin, end, expected in ranges:
                with self.subTest(begin=begin, end=end):
                    for edits, (day, time) in zip(range_edits(s, main), (begin, end)):
                        s.set_text(edits[0], day)
                        s.set_text(edits[1], time)
                    search(expected, "the groups that overlap %s to %s" % (begin, end))
                    if len(expected) == 2:
                        s.screenshot("e2e-file-filters-time.png")

            # One channel: each group is listed with that channel's file only.
            channel = s.find("check box", "CH2", within=main)
            s.do_action(channel, "Toggle")
            e2e.wait_for(lambda: s.checked(channel), what="CH2 ticked")
            search(GROUPS, "every group, with channel 2")
            s.press("Files", within=main, role="page tab")
            rows = e2e.wait_for(lambda: (lambda r: r if len(r) == 3 else None)(file_rows(s, main)),
                                what="three files listed")
            self.assertEqual([(c, os.path.basename(p)) for _, c, p in rows],
                             [("Channel 2", "00000001.dat"), ("Channel 2", "00000005.dat"),
                              ("Channel 2", "00000009.dat")], "the channel 2 file of each group")
            s.screenshot("e2e-file-filters-channel.png")
            s.press("Tree", within=main, role="page tab")
            s.do_action(channel, "Toggle")
            e2e.wait_for(lambda: not s.checked(channel), what="CH2 unticked")

            # An alarm type: none of these recordings is an alarm recording.
            alarm = s.find("check box", "IO_1 alarm", within=main)
            s.do_action(alarm, "Toggle")
            search([], "no group of the type")
            s.screenshot("e2e-file-filters-type.png")
            s.do_action(alarm, "Toggle")
            search(GROUPS, "every group once the type is off")

            # The lists' menu.
            s.press("Files", within=main, role="page tab")
            recording = os.path.join(s.recordings, "00000000.dat")
            rows = e2e.wait_for(lambda: file_rows(s, main), what="the files listed")
            self.assertEqual(rows[0][2], recording)
            first = rows[0][0]

            # Show in folder: the file manager is asked to show the file.
            choose_menu(s, first, FILE_MENU, "Show in folder")
            e2e.wait_for(lambda: os.path.exists(shown) and open(shown).read().split(), what="the file manager's call")
            with open(shown) as f:
                self.assertEqual(f.read().split(), ["file://" + recording])

            # Export frame times: "<name>.pts" in the chosen folder, a line a frame.
            out = os.path.join(s.root, "chosen")
            os.makedirs(out)
            choose_menu(s, first, FILE_MENU, "Export frame times")
            file_side.choose_folder(s, out, "e2e-file-list-folder-chooser.png")
            pts = os.path.join(out, "00000000.dat.pts")
            e2e.wait_for(lambda: os.path.exists(pts) and os.path.getsize(pts) > 0, what=pts)
            with open(pts) as f:
                lines = f.read().splitlines()
            frames = [re.fullmatch(r"type=(\d+), pts=(-?\d+), size=(\d+)", l) for l in lines]
            self.assertTrue(all(frames), [l for l, m in zip(lines, frames) if not m][:3])
            by_type = {}
            for m in frames:
                by_type.setdefault(int(m.group(1)), []).append(int(m.group(2)))
            video = max(by_type.values(), key=len)
            self.assertGreaterEqual(len(video), 10 * 25, "every picture of the 10 s recording")
            self.assertEqual(video, sorted(video), "frame times in order")
            # Presentation times in microseconds: 250 pictures at 25 a second span 9.96 s.
            self.assertTrue(9_000_000 <= video[-1] - video[0] <= 10_000_000, (video[0], video[-1]))

            # Again: the list there is not replaced unless the user says so.
            before = os.stat(pts).st_mtime_ns
            choose_menu(s, first, FILE_MENU, "Export frame times")
            file_side.choose_folder(s, out)
            question = s.wait_window(lambda w: s.find_all(None, re.compile("already there"), within=w))
            s.press("Cancel", within=question)
            s.wait_gone(question)
            self.assertEqual(os.stat(pts).st_mtime_ns, before, "the list was replaced without asking")

            # Copy to folder (a group's row): its four files, byte for byte.
            s.press("Groups", within=main, role="page tab")
            group = s.find("table cell", "1", within=s.find("table", re.compile(r"^#"), within=main))
            copies = os.path.join(s.root, "copies")
            os.makedirs(copies)
            choose_menu(s, group, GROUP_MENU, "Copy to folder...")
            file_side.choose_folder(s, copies)
            names = ["%08d.dat" % i for i in range(4)]
            e2e.wait_for(lambda: sorted(os.listdir(copies)) == names and all(
                os.path.getsize(os.path.join(copies, n)) == os.path.getsize(os.path.join(s.recordings, n))
                for n in names), what="the group's four files copied")
            for n in names:
                self.assertTrue(filecmp.cmp(os.path.join(s.recordings, n), os.path.join(copies, n), shallow=False), n)
            # Copied again into the same folder: new names, the first copies kept.
            choose_menu(s, group, GROUP_MENU, "Copy to folder...")
            file_side.choose_folder(s, copies)
            again = ["%08d (2).dat" % i for i in range(4)]
            e2e.wait_for(lambda: sorted(os.listdir(copies)) == sorted(names + again) and all(
                os.path.getsize(os.path.join(copies, a)) == os.path.getsize(os.path.join(s.recordings, n))
                for n, a in zip(names, again)), what="the group's files copied under new names")
            for n, a in zip(names, again):
                self.assertTrue(filecmp.cmp(os.path.join(s.recordings, n), os.path.join(copies, a), shallow=False), a)
                self.assertTrue(filecmp.cmp(os.path.join(s.recordings, n), os.path.join(copies, n), shallow=False), n)

            # Play: the file plays on the playback page.
            s.press("Files", within=main, role="page tab")
            choose_menu(s, file_rows(s, main)[0][0], FILE_MENU, "Play")
            s.wait_log("CRavelleDlg::PrepareGroupPanels: 1 files", e2e.START_TIMEOUT)
            pane = s.wait_video_panes(1)[0]
            # The pane's picture moves on: it changes, and changes again (a
            # pane that starts late first leaves what was there before).
            for _ in range(2):
                before = s.grab_object(pane)
                e2e.wait_for(lambda: s.grab_object(pane).diff_share(before) > 0.05, 60,
                             "the picture of the pane at %s to move on" % (s.extents(pane),))
            s.screenshot("e2e-file-menu-play.png")


if __name__ == "__main__":
    e2e.main()
