"""The top bar's Settings opens the settings dialog; Cancel closes it leaving
Player.ini as it was; a setting changed and confirmed with OK is written."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402


class SettingsTest(unittest.TestCase):
    def test_settings_open_close_and_save(self):
        with e2e.Session("settings", files=4, channels=4, seconds=5, ini={"TRACKGPS": "0"}) as s:
            main = s.wait_main_window()
            with open(s.ini_path, "rb") as f:
                saved = f.read()

            s.press("Settings", within=main)
            dialog = s.wait_window("Settings")
            s.find("push button", "OK", within=dialog)
            s.screenshot("e2e-settings-dialog.png")
            s.press("Cancel", within=dialog)
            s.wait_gone(dialog)
            with open(s.ini_path, "rb") as f:
                self.assertEqual(f.read(), saved, "Cancel leaves the settings as they were")

            s.press("Settings", within=main)
            dialog = s.wait_window("Settings")
            track = s.find("check box", "GPS track", within=dialog)
            self.assertFalse(s.checked(track))
            s.click(track)
            e2e.wait_for(lambda: s.checked(track), what="GPS track to be ticked")
            s.press("OK", within=dialog)
            s.wait_gone(dialog)
            e2e.wait_for(lambda: e2e.read_ini_key(s.ini_path, "TRACKGPS") == "1", what="TRACKGPS=1 in Player.ini")


if __name__ == "__main__":
    e2e.main()
