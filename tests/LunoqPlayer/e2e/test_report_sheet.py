"""The report sheet through the program a user starts: the control bar's
Report opens the sheet with the panes' snapshots and the map beside the notes
window; Print writes both pages to a PDF that pdftoppm renders with the
pictures, the map and the notes; Esc and the notes window's Close each end the
report, and the main window takes input again."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group  # noqa: E402


def near(a, b, tolerance=16):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def most_common(image, step=4):
    counts = {}
    for y in range(0, image.height, step):
        for x in range(0, image.width, step):
            p = image.pixel(x, y)
            counts[p] = counts.get(p, 0) + 1
    return max(counts, key=counts.get)


def share(image, test, step=2):
    hits = total = 0
    for y in range(0, image.height, step):
        for x in range(0, image.width, step):
            total += 1
            hits += bool(test(image.pixel(x, y)))
    return hits / total if total else 0.0


def dark(p):
    return sum(p) < 200


def marker(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


class ReportSheetTest(unittest.TestCase):
    def open_report(self, s, main):
        s.press("Report", within=main)
        sheet = s.wait_window("Snapshot report")
        notes = s.wait_window("Print notes")
        return sheet, notes

    def test_the_sheet_prints_both_pages_to_a_pdf_and_closes_again(self):
        with e2e.Session("report-sheet", files=4, channels=4, seconds=10) as s:
            panes = play_first_group(s)
            main = s.wait_window("PentarPlayer")
            # The panes show pictures before the report takes them.
            for pane in panes:
                e2e.wait_for(lambda: len(s.grab_object(pane).colours(8)) > 50, 60, "a picture in every pane")
            sheet, notes = self.open_report(s, main)

            # The sheet's map centres on the vehicle and shows its marker once
            # its page has loaded.
            frame = s.find("frame", within=sheet)
            e2e.wait_for(lambda: share(s.grab_object(frame), marker) > 0, 60, "the vehicle's marker on the sheet's map")
            map_background = most_common(s.grab_object(frame))
            self.assertFalse(near(map_background, (255, 255, 255), 4), "the map frame is not blank")
            s.screenshot("e2e-report-sheet.png")

            s.press("Print", within=notes)
            dialog = s.wait_window("Print")
            printer = s.find("combo box", within=dialog)
            if s.name(printer) != "Print to File (PDF)":
                s.click(printer)
                s.click(s.find("list item", "Print to File (PDF)"))
                e2e.wait_for(lambda: s.name(printer) == "Print to File (PDF)", what="the PDF printer chosen")
            pdf = os.path.join(s.root, "report.pdf")
            s.set_text(s.find("text", "Output file:", within=dialog), pdf)
            s.screenshot("e2e-report-sheet-print-dialog.png")
            s.press("Print", within=dialog)
            s.wait_gone(dialog)
            e2e.wait_for(lambda: os.path.isfile(pdf) and open(pdf, "rb").read().rstrip().endswith(b"%%EOF"), 120,
                         "the PDF to be written")

            pages = e2e.pdf_pages(pdf)
            self.assertEqual(len(pages), 2)
            first, second = pages
            first.save_png(os.path.join(e2e.OUT_DIR, "e2e-report-sheet-page1.png"))
            second.save_png(os.path.join(e2e.OUT_DIR, "e2e-report-sheet-page2.png"))
            top = first.crop(0, 0, first.width, first.height // 10)
            self.assertGreater(share(top, dark), 0.001, "the title at the top of page 1")
            # The four snapshots fill the middle of page 1 with the recording's colours.
            self.assertGreater(len(first.colours(2)), 200, "the pictures of page 1")
            # The map capture below them: the rows its background colour
            # fills, with the vehicle's marker among them.
            rows = [y for y in range(first.height)
                    if share(first.crop(0, y, first.width, 1), lambda p: near(p, map_background, 10), 1) > 0.3]
            self.assertGreater(len(rows), first.height // 10, "the map of page 1")
            printed_map = first.crop(0, rows[0], first.width, rows[-1] + 1 - rows[0])
            self.assertGreater(share(printed_map, marker, 1), 0, "the vehicle's marker on the printed map")
            # Page 2: the chosen snapshot and the note lines under it.
            self.assertGreater(len(second.colours(2)), 200, "the picture of page 2")
            lower = second.crop(0, second.height // 2, second.width, second.height // 2)
            self.assertGreater(share(lower, dark), 0.002, "the note lines of page 2")

            # Esc (in the window under the pointer: no window manager runs)
            # ends the report, the sheet and its notes window.
            s.click(s.find("label", "Driver", within=sheet))
            s.key("Escape")
            s.wait_gone(sheet)
            s.wait_gone(notes)

            # Again, closed with the notes window's Close.
            sheet, notes = self.open_report(s, main)
            s.press("Close", within=notes)
            s.wait_gone(sheet)
            s.wait_gone(notes)

            # The main window answers again.
            s.press("Close", within=main)
            box = s.wait_window("Exit the player?")
            s.screenshot("e2e-report-sheet-closed.png")
            s.press("Cancel", within=box)
            s.wait_gone(box)
            self.assertTrue(s.alive())


if __name__ == "__main__":
    e2e.main()
