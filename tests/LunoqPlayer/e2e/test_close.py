"""Every button of the main window has a name a screen reader reads; the top
bar's Close asks "Exit the player?", Cancel keeps the program, OK ends it
with status 0."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402


class CloseTest(unittest.TestCase):
    def test_buttons_named_and_close_asks_first(self):
        with e2e.Session("close", files=4, channels=2, seconds=5) as s:
            main = s.wait_main_window()
            unnamed = [s.extents(b) for b in s.find_all("push button", within=main) if not s.name(b).strip()]
            self.assertEqual(unnamed, [], "buttons without a name")

            s.press("Close", within=main)
            box = s.wait_window("Exit the player?")
            s.screenshot("e2e-close-question.png")
            s.press("Cancel", within=box)
            s.wait_gone(box)
            self.assertTrue(s.alive())

            s.press("Close", within=main)
            box = s.wait_window("Exit the player?")
            s.press("OK", within=box)
            self.assertEqual(s.wait_exit(60), 0)


if __name__ == "__main__":
    e2e.main()
