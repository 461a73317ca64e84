"""The GPS export through the program a user starts: the playing group's track
becomes a table that Python's csv reads with the recording's positions."""
import csv
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group, outputs  # noqa: E402


class GpsExportTest(unittest.TestCase):
    def test_the_gps_export_writes_the_recordings_track_as_csv(self):
        with e2e.Session("gps-export", files=4, channels=4, seconds=10) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            out = os.path.join(s.home, "Videos", "Player_Output")
            s.press("Export GPS data", within=main)
            dialog = s.wait_window("Export GPS data")
            # The table form: the second entry of the format list.
            combo = s.find("combo box", within=dialog)
            s.click(combo)
            s.click(s.find(None, "EXCEL_GPS_SENSOR"))
            e2e.wait_for(lambda: s.name(combo) == "EXCEL_GPS_SENSOR", 30, "the table form chosen")
            s.press("Start", within=dialog)
            track = e2e.wait_for(lambda: outputs(out, ".csv") and s.find_all("push button", "Start", within=dialog),
                                 300, "the export to end")
            s.screenshot("e2e-gps-export-done.png")
            written = outputs(out, ".csv")
            self.assertEqual(len(written), 1, written)
            with open(written[0], newline="", encoding="utf-8-sig") as f:
                rows = list(csv.reader(f))
            self.assertGreater(len(rows), 1, rows[:3])
            # lunoq-datgen's positions: 22.5 + s * 0.0001 N, 114.05 + s * 0.0001 E.
            positions = [(float(r[2]), float(r[3])) for r in rows[1:]]
            for lat, lng in positions:
                self.assertAlmostEqual(lat - 22.5, lng - 114.05, places=4)
                self.assertTrue(22.5 <= lat < 22.6 and 114.05 <= lng < 114.15, (lat, lng))
            self.assertLessEqual(positions[0][0], positions[-1][0])
            for box in s.find_all("push button", "OK"):
                s.do_action(box)
            s.press("Close", within=dialog)
            s.wait_gone(dialog)
            del track


if __name__ == "__main__":
    e2e.main()
