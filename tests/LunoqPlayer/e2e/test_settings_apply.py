"""Settings take effect when they are saved: the device status bar (the
curves) and the map bar, off at start, show on the playback page once the
settings dialog's OK saved them, without a restart."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402


class SettingsApplyTest(unittest.TestCase):
    def test_curve_and_map_bars_show_once_saved(self):
        with e2e.Session("settings-apply", files=4, channels=4, seconds=5,
                         ini={"ShowCurve": "0", "ShowMap": "0"}) as s:
            main = s.wait_main_window()
            s.press("Play preview", within=main)
            panes = s.wait_video_panes(1)
            grid = e2e.bounding_box([s.extents(p) for p in panes])
            s.screenshot("e2e-settings-apply-before.png")

            s.press("Settings", within=main)
            dialog = s.wait_window("Settings")
            for name in ("Device status bar", "Map bar"):
                box = s.find("check box", name, within=dialog)
                self.assertFalse(s.checked(box), name)
                s.click(box)
                e2e.wait_for(lambda: s.checked(box), what="%s to be ticked" % name)
            s.press("OK", within=dialog)
            s.wait_gone(dialog)

            # The grid gives room to the curves below it and the map beside it.
            def smaller():
                now = e2e.bounding_box([s.extents(p) for p in s.video_panes()])
                return now if now[3] < grid[3] and now[2] < grid[2] else None
            e2e.wait_for(smaller, what="the grid to make room for the curves and the map")
            self.assertEqual(e2e.read_ini_key(s.ini_path, "ShowCurve"), "1")
            self.assertEqual(e2e.read_ini_key(s.ini_path, "ShowMap"), "1")
            s.screenshot("e2e-settings-apply-after.png")


if __name__ == "__main__":
    e2e.main()
