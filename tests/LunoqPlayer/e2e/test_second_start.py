"""A second start of the same user while the program runs (IsRunOnlyOnePlayer=1)
hands its folder over to the running program and ends: the first lists the
second start's groups, and there is still one main window. Handed over while
the first still asks its start-up question, the folder is what its main
window opens."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402


def listed_times(s, main):
    return [s.name(c) for c in s.find_all("table cell", re.compile(r"--"), within=s.find("tree", within=main))]


class SecondStartTest(unittest.TestCase):
    def test_a_second_start_hands_its_folder_to_the_running_program(self):
        with e2e.Session("second-start", files=4, channels=4, seconds=10, ini={"IsRunOnlyOnePlayer": "1"}) as s:
            main = s.wait_main_window()
            self.assertEqual(listed_times(s, main), ["2023-09-15 10:20:30--10:20:40"])
            # Another recorder folder, of 2023-09-17 08:00:00.
            other = os.path.join(s.root, "other")
            subprocess.run([os.path.join(e2e.BUILD_BIN, "lunoq-datgen"), "--folder", other, "--files", "4",
                            "--channels", "4", "--seconds", "10", "--start", "1694937600"],
                           check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"),
                           timeout=600)
            second = s.start_again([other])
            e2e.wait_for(lambda: second.poll() is not None, e2e.START_TIMEOUT, "the second start to end")
            self.assertEqual(second.returncode, 0)
            e2e.wait_for(lambda: listed_times(s, main) == ["2023-09-17 08:00:00--08:00:10"], e2e.START_TIMEOUT,
                         "the running program to list the second start's folder")
            self.assertEqual(len(s.find_all("frame", "PentarPlayer") + s.find_all("dialog", "PentarPlayer")), 1,
                             "one main window")
            self.assertTrue(s.log_lines("command line handed over"))
            s.screenshot("e2e-second-start.png")

            # A start handed over while the running one still asks its
            # start-up question: its folder is what the main window opens.
            self.assertEqual(s.quit(), 0)
            s.restart(args=[], ini={"AUTOCHK": "1"})
            question = s.wait_window("File association", e2e.START_TIMEOUT)
            second = s.start_again([s.recordings])
            e2e.wait_for(lambda: second.poll() is not None, e2e.START_TIMEOUT, "the second start to end")
            self.assertEqual(second.returncode, 0)
            s.wait_log("command line handed over", count=2)
            s.press("Cancel", within=question)
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            e2e.wait_for(lambda: listed_times(s, main) == ["2023-09-15 10:20:30--10:20:40"], e2e.START_TIMEOUT,
                         "the main window to list the folder handed over while it started")
            s.screenshot("e2e-second-start-while-starting.png")


if __name__ == "__main__":
    e2e.main()
