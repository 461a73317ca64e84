"""The accounts through the program a user starts, over four starts of the
same user: the top bar's menu adds users (their rows land in the user
store, never the password in clear), changes one's password and deletes
another through the user list (each with its operation-log entry), and changes the administrator's password (no
operation-log entry); About opens from the menu and from the top bar's
button. With the login switch on, the next start asks for a login: the old
password is told to be wrong and the program stays at the login, the new one
opens the main window. A login cancelled ends the program with one exit
entry in the operation log. The added user logs in and is refused the user
list. No password is kept in clear anywhere."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
import file_side  # noqa: E402
from account_steps import (ACCOUNTS_KEY, ADD_USER, DEFAULT_PASSWORD, EXIT, LOGIN, PASSWORD_CHANGED,  # noqa: E402
                           WRONG, accounts, answer_message, fill, login_dialog, written_files)

NEW_PASSWORD = "Adm-e2e-42"
USER, FIRST_USER_PASSWORD, USER_PASSWORD = "driver7", "Drv-e2e-11", "Drv-e2e-19"
GUEST, GUEST_PASSWORD = "guest3", "Gst-e2e-5"
DELETE_USER = 8


class AccountsTest(unittest.TestCase):
    def test_accounts_menu_then_login_with_the_changed_password(self):
        # 1. No login yet: the program runs as the built-in administrator.
        with e2e.Session("accounts", files=4, channels=4, seconds=5, args=[], ini={"AUTOCHK": "0"}) as s:
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)

            file_side.choose_top_menu(s, main, "User management")
            users = s.wait_window("Users")
            s.screenshot("e2e-accounts-users.png")
            for name, password in ((USER, FIRST_USER_PASSWORD), (GUEST, GUEST_PASSWORD)):
                s.press("Add", within=users)
                add = s.wait_window("Add user")
                fill(s, add, [name, password, password])
                s.press("OK", within=add)
                answer_message(s, "Saved")
                s.wait_gone(add)
                e2e.wait_for(lambda: s.find_all(None, name, within=users), what="%s listed" % name)
            self.assertTrue(s.find_all(None, "admin", within=users), "the administrator stays listed")
            s.screenshot("e2e-accounts-user-added.png")

            # The list's Modify (the administrator proves who it is) and Delete.
            s.click(s.find(None, USER, within=users))
            s.press("Modify", within=users)
            modify = s.wait_window("Modify user")
            fill(s, modify, [USER_PASSWORD, USER_PASSWORD, DEFAULT_PASSWORD])
            s.press("OK", within=modify)
            answer_message(s, "Saved")
            s.wait_gone(modify)
            s.click(s.find(None, GUEST, within=users))
            s.press("Delete", within=users)
            answer_message(s, "Delete this user?")
            e2e.wait_for(lambda: not s.find_all(None, GUEST, within=users), what="%s no longer listed" % GUEST)
            self.assertNotIn(GUEST, accounts(s))
            rows = [(op, d) for _, op, d in file_side.operation_rows(s)]
            for entry in ((ADD_USER, USER), (ADD_USER, GUEST), (PASSWORD_CHANGED, USER), (DELETE_USER, GUEST)):
                self.assertIn(entry, rows)
            # Esc never cancels a dialog of the main window: the list closes
            # through its window's close button.
            s.close_window(users)
            s.wait_gone(users)
            stored = accounts(s)
            self.assertIn(USER, stored, "the added user is in the user store")
            self.assertNotIn(USER_PASSWORD.encode(), stored[USER])
            self.assertNotIn(USER_PASSWORD.encode("utf-16-le"), stored[USER])

            # The current user's password: the default one proves who it is.
            file_side.choose_top_menu(s, main, "Change password")
            change = s.wait_window("Modify user")
            fill(s, change, [NEW_PASSWORD, NEW_PASSWORD, DEFAULT_PASSWORD])
            s.screenshot("e2e-accounts-change-password.png")
            s.press("OK", within=change)
            answer_message(s, "Saved")
            s.wait_gone(change)
            stored = accounts(s)
            self.assertIn("admin", stored)
            with open(s.registry_path, "rb") as f:
                whole = f.read()
            for secret in (NEW_PASSWORD, USER_PASSWORD, FIRST_USER_PASSWORD, GUEST_PASSWORD, DEFAULT_PASSWORD):
                self.assertNotIn(secret.encode(), whole, "a password in clear in the user store")
                self.assertNotIn(secret.encode().hex().encode(), whole, "a password in clear in the user store")
            self.assertEqual([d for _, op, d in file_side.operation_rows(s) if op == PASSWORD_CHANGED], [USER],
                             "the top bar's password change writes no entry")

            # About: from the menu and from the top bar's button.
            for how in ("menu", "button"):
                with self.subTest(about=how):
                    if how == "menu":
                        file_side.choose_top_menu(s, main, "About LunoqPlayer")
                    else:
                        s.press("About", within=main)
                    about = s.wait_window("About LunoqPlayer")
                    s.screenshot("e2e-accounts-about-%s.png" % how)
                    s.press("OK", within=about)
                    s.wait_gone(about)

            self.assertEqual(s.quit(), 0)

            # 2. The login switch on: the old password is refused, the new one logs in.
            e2e.write_registry_value(s.registry_path, ACCOUNTS_KEY + "\\Auth", "Authentication", 1, bytes([1, 0, 0, 0]))
            s.restart(args=[s.recordings])
            login = login_dialog(s)
            s.screenshot("e2e-accounts-login.png")
            # Nobody logged in on this computer yet: the name is typed.
            fill(s, login, ["admin", DEFAULT_PASSWORD])
            s.press("OK", within=login)
            answer_message(s, WRONG)
            self.assertTrue(s.showing(login), "the program stays at the login")
            self.assertEqual(s.find_all("frame", "PentarPlayer"), [])
            self.assertEqual(s.find_all("dialog", "PentarPlayer"), [])
            s.screenshot("e2e-accounts-login-wrong.png")
            fill(s, login, ["admin", NEW_PASSWORD])
            s.press("OK", within=login)
            s.wait_gone(login)
            s.wait_main_window()
            s.screenshot("e2e-accounts-logged-in.png")
            rows = file_side.operation_rows(s)
            self.assertIn(("admin", LOGIN), [(u, op) for u, op, _ in rows], "the login's entry with its user")

            self.assertEqual(s.quit(), 0)

            # 3. A login cancelled: the program ends, writing one exit entry.
            before = file_side.operation_rows(s)
            s.restart(args=[])
            login = login_dialog(s)
            s.press("Cancel", within=login)
            self.assertEqual(s.wait_exit(e2e.START_TIMEOUT), 0)
            added = file_side.operation_rows(s)[len(before):]
            self.assertEqual([op for _, op, _ in added].count(EXIT), 1, added)
            self.assertNotIn(LOGIN, [op for _, op, _ in added], added)

            # 4. The added user logs in, and is no administrator: the user
            # list is refused, with the reason.
            s.restart()
            login = login_dialog(s)
            fill(s, login, [USER, USER_PASSWORD])
            s.press("OK", within=login)
            s.wait_gone(login)
            main = s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            self.assertIn((USER, LOGIN), [(u, op) for u, op, _ in file_side.operation_rows(s)])
            file_side.choose_top_menu(s, main, "User management")
            answer_message(s, "Only the administrator can manage users")
            self.assertEqual(s.find_all("dialog", "Users"), [])
            self.assertEqual(s.quit(), 0)

            # No password in clear in anything the four starts wrote: the
            # user store, data.db, the profiles, the logs.
            for folder in (s.home, s.program):
                for path in written_files(folder):
                    with open(path, "rb") as f:
                        data = f.read()
                    for secret in (NEW_PASSWORD, USER_PASSWORD, FIRST_USER_PASSWORD, GUEST_PASSWORD):
                        for form in (secret.encode(), secret.encode("utf-16-le")):
                            self.assertNotIn(form, data, "%s holds a password in clear" % path)


if __name__ == "__main__":
    e2e.main()
