"""A disk with recordings arrives while LunoqPlayer runs (its mount table is
a file the test rewrites, LUNOQ_MOUNT_TABLE): the program asks whether to
open it. "No" leaves everything as it was; "Yes" for a recorder's disk
without alarm recordings lists the disk's groups; "Yes" for a disk with alarm
recordings copies just those into a chosen folder, replacing nothing, and
lists the copy."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402

ROOT_MOUNT = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
ASK_DAYS = "The inserted disk holds recorder days. Open them?"
ASK_ALARMS = "The inserted disk holds alarm recordings. Copy them into a folder and open the copy?"

# A recorder's AVI disk: names of 26 characters, the 19th 'A' for an alarm
# recording, the 20th the channel.
ALARM_FILES = ("N20230915-10203000A100.avi", "N20230915-10203000A200.avi")
PLAIN_FILES = ("N20230915-10300000N100.avi", "N20230915-10300000N200.avi")


def mount_line(number, path):
    escaped = path.replace("\\", "\\134").replace(" ", "\\040")
    return "%d 22 8:%d / %s rw,nosuid - vfat /dev/sd%s1 rw\n" % (40 + number, 16 + number, escaped,
                                                                  chr(ord("b") + number))


def tool(name, *args):
    done = subprocess.run([os.path.join(e2e.BUILD_BIN, name)] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"), timeout=600)
    if done.returncode != 0:
        raise e2e.E2EError("%s failed: %s" % (name, done.stdout.decode(errors="replace")[-2000:]))


class DiskArrivalTest(unittest.TestCase):
    def test_arrived_disk_is_offered(self):
        place = tempfile.mkdtemp(prefix="lunoq-e2e-disks-")
        self.addCleanup(shutil.rmtree, place, True)
        table = os.path.join(place, "mountinfo")
        days_disk = os.path.join(place, "media", "REC DAYS")
        alarm_disk = os.path.join(place, "media", "REC ALARMS")
        tool("lunoq-datgen", "--folder", days_disk, "--files", 4, "--channels", 2, "--seconds", 5)
        os.makedirs(alarm_disk)
        for i, name in enumerate(ALARM_FILES + PLAIN_FILES):
            tool("lunoq-avigen", os.path.join(alarm_disk, name), "--frames", 50 + 5 * i, "--size", "640x480")
        copies = os.path.join(place, "copies")
        os.makedirs(copies)
        # A file of an alarm recording's name is there already, not a copy of it.
        kept = os.path.join(copies, ALARM_FILES[0])
        tool("lunoq-avigen", kept, "--frames", 30, "--size", "640x480")
        with open(kept, "rb") as f:
            kept_bytes = f.read()

        def mounted(*disks):
            # Whole, as the kernel's table reads: never half a line.
            with open(table + ".new", "w") as f:
                f.write(ROOT_MOUNT + "".join(mount_line(i, d) for i, d in enumerate(disks)))
            os.replace(table + ".new", table)

        mounted()
        s = e2e.Session("disk-arrival", files=0, args=[], ini={"AUTOCHK": "0"}, env={"LUNOQ_MOUNT_TABLE": table})
        with s:
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            tree = s.find("tree", within=main)

            def ask(disk, text, answer, screenshot=None):
                mounted(disk)
                box = s.wait_window(text)
                if screenshot:
                    s.screenshot(screenshot)
                s.press(answer, within=box)
                s.wait_gone(box)

            def output():
                with open(s.output, newline="", errors="replace") as f:
                    return f.read()

            def removed(disk):
                # The program writes each removal to its standard output.
                mounted()
                e2e.wait_for(lambda: ("remove %s\r\n" % disk) in output(), what="the removal of %s" % disk)

            with self.subTest(answer="No"):
                ask(days_disk, ASK_DAYS, "No", "e2e-disk-arrival-question.png")
                removed(days_disk)
                self.assertEqual(file_side.group_names(s, tree), [])

            with self.subTest(answer="Yes, no alarm recordings"):
                ask(days_disk, ASK_DAYS, "Yes")
                e2e.wait_for(lambda: file_side.group_names(s, s.find("tree", within=main)) == ["Group1", "Group2"],
                             what="the two groups of the disk")
                s.screenshot("e2e-disk-arrival-opened.png")
                removed(days_disk)

            with self.subTest(answer="Yes, alarm recordings"):
                ask(alarm_disk, ASK_ALARMS, "Yes", "e2e-disk-arrival-alarm-question.png")
                file_side.choose_folder(s, copies, "e2e-disk-arrival-folder-chooser.png")
                e2e.wait_for(lambda: file_side.group_names(s, s.find("tree", within=main)) != [],
                             what="the groups of the copy")
                s.screenshot("e2e-disk-arrival-copy-opened.png")

            # Every "Yes" opened one source, "No" none.
            self.assertEqual(len(s.log_lines("CRavelleDlg::DoOpenFolder start")), 2)

        with open(kept, "rb") as f:
            self.assertEqual(f.read(), kept_bytes, "the file that was there is kept")
        self.assertEqual(sorted(os.listdir(copies)), sorted(ALARM_FILES + ("N20230915-10203000A100 (2).avi",)))
        for name, copy in ((ALARM_FILES[0], "N20230915-10203000A100 (2).avi"), (ALARM_FILES[1], ALARM_FILES[1])):
            self.assertTrue(filecmp.cmp(os.path.join(alarm_disk, name), os.path.join(copies, copy), shallow=False),
                            copy)


if __name__ == "__main__":
    e2e.main()
