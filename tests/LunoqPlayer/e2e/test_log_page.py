"""The log page's operation log lists the rows of data.db that this use of
the program wrote, each with its user and the operation's texts."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402


class LogPageTest(unittest.TestCase):
    def test_operation_log_lists_the_rows_with_their_users(self):
        with e2e.Session("log-page", files=4, channels=4, seconds=5) as s:
            main = s.wait_main_window()
            s.press("Logs", within=main)
            combo = s.find("combo box", "Recorder log", within=main)
            s.click(combo)
            s.click(s.find("list item", "Operation"))
            e2e.wait_for(lambda: s.find_all("table", within=main), what="the operation log's list")
            s.press("Open recordings", within=main)

            rows = file_side.operation_rows(s)
            self.assertTrue(rows, "this use of the program wrote operation-log rows")
            # Rows carry the user data.db holds (empty while nobody logged in).
            users = {u for u, _, _ in rows if u}

            def listed():
                cells = [s.name(c) for c in s.find_all("table cell", within=main)]
                return cells if sum(1 for c in cells if re.fullmatch(r"\d+", c)) >= len(rows) else None
            cells = e2e.wait_for(listed, what="a numbered line for each of the %d rows" % len(rows))
            for user in users:
                self.assertIn(user, cells)
            self.assertIn("View logs", cells, "the page's own entry 5 with its operation text")
            s.screenshot("e2e-log-page-operations.png")


if __name__ == "__main__":
    e2e.main()
