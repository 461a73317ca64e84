"""A password-protected recording through the program a user starts: the
real prompt asks for the password; a wrong one is answered with a clear
message and, cancelled, nothing plays; typed right, the group plays. The
remembered password is not stored in clear."""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402

PASSWORD = "Lunoq-e2e-7"
PROMPT = "Please enter the password of the recording"


class PasswordTest(unittest.TestCase):
    def answer(self, s, password):
        """Types a password into the prompt now showing and confirms it."""
        prompt = s.wait_window(PROMPT, 120)
        s.type_into(s.find("password text", within=prompt), password)
        s.press("OK", within=prompt)
        s.wait_gone(prompt)

    def test_the_recording_plays_only_after_its_password_is_typed(self):
        with e2e.Session("password", files=4, channels=4, seconds=10, datgen_args=["--password", PASSWORD]) as s:
            # The file page's thumbnail asks first: a wrong password, then the
            # prompt again, saying so.
            prompt = s.wait_window(PROMPT, 120)
            self.assertIn("00000000.dat", s.text_of(s.find("text", within=prompt)), "the prompt names the recording")
            self.answer(s, "not-the-password")
            prompt = s.wait_window(PROMPT, 60)
            s.find("label", "Wrong password, please try again", within=prompt)
            s.screenshot("e2e-password-wrong.png")
            s.press("Cancel", within=prompt)
            s.wait_gone(prompt)

            # Cancelled: the group stays listed, its thumbnail shows no picture.
            s.wait_main_window()
            tree = s.find("tree")
            self.assertEqual([s.name(g) for g in s.find_all("table cell", re.compile(r"^Group\d+$"), within=tree)],
                             ["Group1"])
            self.assertTrue(s.log_lines("CDlgPreview::S_LoadImageItem file:"), "the thumbnail was not made")

            # Played, the group asks again; the right password opens it and
            # the panes' pictures move on.
            s.double_click(s.find("table cell", "2023-09-15 10:20:30--10:20:40", within=tree))
            self.answer(s, PASSWORD)
            s.wait_log("CRavelleDlg::PrepareGroupPanels: 4 files", e2e.START_TIMEOUT)
            for pane in s.wait_video_panes(4):
                e2e.wait_for(lambda: len(s.grab_object(pane).colours(8)) > 50, 60,
                             "a picture in the pane at %s" % (s.extents(pane),))
                before = s.grab_object(pane)
                e2e.wait_for(lambda: s.grab_object(pane).diff_share(before) > 0.05, 60,
                             "the picture of the pane at %s to move on" % (s.extents(pane),))
            s.screenshot("e2e-password-playing.png")
            self.assertEqual(s.find_all("dialog", PROMPT), [], "one password opens every file of the group")

            # Remembered, but never in clear.
            stores = [os.path.join(d, n) for d, _, names in os.walk(s.root) for n in names if n == "authz.dat"]
            self.assertTrue(stores, "the password was remembered")
            for path in stores:
                with open(path, "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), path)


if __name__ == "__main__":
    e2e.main()
