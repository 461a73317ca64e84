"""The first login with the login switch on: the built-in administrator's
shipped password logs in only once a new one is set. Giving up the change
keeps the program at the login; set, the main window opens, and the next
login takes the new password only."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402
from account_steps import ACCOUNTS_KEY, DEFAULT_PASSWORD, LOGIN, WRONG, answer_message, fill, login_dialog  # noqa: E402

NEW_PASSWORD = "First-e2e-8"


class FirstLoginTest(unittest.TestCase):
    def test_the_shipped_administrator_password_must_be_changed(self):
        s = e2e.Session("first-login", files=4, channels=4, seconds=5, ini={"AUTOCHK": "0"})
        e2e.write_registry_value(s.registry_path, ACCOUNTS_KEY + "\\Auth", "Authentication", 1, bytes([1, 0, 0, 0]))
        with s:
            login = login_dialog(s)
            # (what the change dialog gets, whether the main window opens)
            for change, opens in ((None, False), ([NEW_PASSWORD, NEW_PASSWORD, DEFAULT_PASSWORD], True)):
                with self.subTest(change="given up" if change is None else "set"):
                    fill(s, login, ["admin", DEFAULT_PASSWORD])
                    s.press("OK", within=login)
                    dialog = s.wait_window("Modify user")
                    s.screenshot("e2e-first-login-change.png")
                    if change is None:
                        s.press("Cancel", within=dialog)
                        s.wait_gone(dialog)
                        self.assertTrue(s.showing(login), "the program stays at the login")
                        self.assertEqual(s.find_all(None, "PentarPlayer"), [])
                        continue
                    fill(s, dialog, change)
                    s.press("OK", within=dialog)
                    answer_message(s, "Saved")
                    s.wait_gone(login)
                    s.wait_main_window()
                    s.screenshot("e2e-first-login-main.png")
            self.assertIn(("admin", LOGIN), [(u, op) for u, op, _ in file_side.operation_rows(s)])
            self.assertEqual(s.quit(), 0)

            # The next start: the shipped password is refused, the new one opens.
            s.restart()
            login = login_dialog(s)
            fill(s, login, ["admin", DEFAULT_PASSWORD])
            s.press("OK", within=login)
            answer_message(s, WRONG)
            self.assertEqual(s.find_all("dialog", "Modify user"), [])
            fill(s, login, ["admin", NEW_PASSWORD])
            s.press("OK", within=login)
            s.wait_gone(login)
            s.wait_window("PentarPlayer", e2e.START_TIMEOUT)


if __name__ == "__main__":
    e2e.main()
