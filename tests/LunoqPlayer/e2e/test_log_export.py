"""The log page's recorder log through the program a user starts: the
recorder folder's log lines listed, the kind filters, the export of what is
listed (openpyxl reads the workbook) and a kind's colour chosen in the colour
palette and applied to its lines."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402

# What lunoq-datgen writes into the recorder's logs, as the page lists it.
LINES = [
    ("2023-09-15 10:20:30", "Operation", "System start"),
    ("2023-09-15 10:20:30", "Operation", "Administrator login"),
    ("2023-09-15 10:20:30", "Alarm", "IO input 1 start"),
    ("2023-09-15 10:20:30", "Alarm", "IO input 1 end"),
]


def colour_of(value):
    """(r, g, b) of a stored COLORREF (0x00BBGGRR)."""
    value = int(value)
    return value & 255, (value >> 8) & 255, (value >> 16) & 255


class LogExportTest(unittest.TestCase):
    def listed(self, s, table):
        """The list's lines as (number, time, kind, description)."""
        cells = [s.name(c) for c in s.find_all("table cell", within=table)]
        return [tuple(cells[i:i + 4]) for i in range(0, len(cells) - 3, 4)]

    def wait_listed(self, s, table, lines):
        want = [(str(i + 1),) + line for i, line in enumerate(lines)]
        return e2e.wait_for(lambda: self.listed(s, table) == want, 60, "the list to show %r" % (want,))

    def test_recorder_log_filters_export_and_colours(self):
        s = e2e.Session("log-export", files=4, channels=4, seconds=5)
        file_side.add_ini_keys(s, "LOG", {"LAST_FOLDER": s.recordings})
        with s:
            main = s.wait_main_window()
            s.press("Logs", within=main)
            s.find("combo box", "Recorder log", within=main)
            s.press("Open recordings", within=main)
            chooser = s.wait_window("Choose folders")
            s.press("Choose", within=chooser)
            s.wait_gone(chooser)
            table = s.find("table", re.compile(r"^No\."), within=main)
            with self.subTest(step="listed"):
                self.wait_listed(s, table, LINES)
                s.screenshot("e2e-log-recorder-lines.png")

            checks = {n: s.find("check box", n, within=main) for n in ("Alarm", "Operation", "System")}
            out = os.path.join(s.root, "exports")
            os.makedirs(out)
            cases = [
                # (kind switched off, the lines left, the export's name)
                (None, LINES, "all.xlsx"),
                ("Alarm", [l for l in LINES if l[1] != "Alarm"], "no-alarms.xlsx"),
                ("Operation", [l for l in LINES if l[1] != "Operation"], "no-operations.xlsx"),
                ("System", LINES, "no-system.xlsx"),
            ]
            for off, lines, name in cases:
                with self.subTest(off=off):
                    if off:
                        s.do_action(checks[off], "Toggle")
                        e2e.wait_for(lambda: not s.checked(checks[off]), 60, "%s switched off" % off)
                    self.wait_listed(s, table, lines)
                    s.press("Export", within=main)
                    dialog = s.wait_window("Export")
                    edit = e2e.wait_for(
                        lambda: next((e for e in s.find_all("text", within=dialog) if s.text_of(e).endswith(".xlsx")),
                                     None), 60, "the export's file name")
                    path = os.path.join(out, name)
                    s.set_text(edit, path)
                    s.press("Save", within=dialog)
                    s.wait_gone(dialog)
                    box = s.wait_window("The export is finished.")
                    s.press("OK", within=box)
                    s.wait_gone(box)
                    import openpyxl
                    sheet = openpyxl.load_workbook(path, read_only=True).active
                    rows = [tuple(c if c is not None else "" for c in r) for r in sheet.iter_rows(values_only=True)]
                    self.assertEqual(rows[0], ("No.", "Time", "Log type", "Description"))
                    self.assertEqual(rows[1:], [(str(i + 1),) + l for i, l in enumerate(lines)])
                    if off:
                        s.do_action(checks[off], "Toggle")
                        e2e.wait_for(lambda: s.checked(checks[off]), 60, "%s switched on" % off)
                        self.wait_listed(s, table, LINES)

            with self.subTest(step="colour"):
                old = colour_of(e2e.read_ini_key(s.ini_path, "AlarmLogColor") or 255)
                button = s.find("push button", "Alarm", within=main)
                # The palette opens on the mouse press (and takes the mouse).
                s.click(button)
                palette = s.wait_window("Palatte")
                s.screenshot("e2e-log-colour-palette.png")
                x, y, w, h = s.extents(palette)
                # A cell of the blues, left in the palette's grid: hovered, the
                # swatch under the grid shows its colour; then the click.
                cell = (x + 34, y + 44)
                colour = s.grab((cell[0], cell[1], 1, 1)).pixel(0, 0)
                # (the pointer travels there as a hand moves it: through the grid)
                for step in range(5, 0, -1):
                    s.move_to(cell[0] - 4 * step, cell[1] - 4 * step)
                s.move_to(*cell)
                e2e.wait_for(lambda: s.grab((x + 20, y + 128, 1, 1)).pixel(0, 0) == colour, 60,
                             "the palette's swatch to show the hovered colour")
                s.click_at(*cell)
                s.wait_gone(palette)
                stored = e2e.wait_for(lambda: (lambda v: v if v and colour_of(v) != old else None)(
                    e2e.read_ini_key(s.ini_path, "AlarmLogColor")), 60, "a new alarm colour in Player.ini")
                chosen = colour_of(stored)
                self.assertEqual(chosen, colour)
                bx, by, bw, bh = s.extents(button)
                self.assertEqual(s.grab((bx, by, bw, bh)).pixel(bw // 2 - 4, bh // 2), chosen,
                                 "the button shows the chosen colour")
                # The alarm lines are written in it; the operation lines keep theirs.
                rows = [c for c in s.find_all("table cell", within=table)]
                alarm = [s.extents(c) for c in rows if s.name(c) == "IO input 1 start"][0]
                operation = [s.extents(c) for c in rows if s.name(c) == "System start"][0]
                e2e.wait_for(lambda: chosen in s.grab(alarm).colours(step=1), 60, "the alarm line in the new colour")
                self.assertNotIn(old, s.grab(alarm).colours(step=1))
                self.assertNotIn(chosen, s.grab(operation).colours(step=1))
                s.screenshot("e2e-log-colour-applied.png")


if __name__ == "__main__":
    e2e.main()
