"""The question about the recording files' associations at start-up (started
without a source while they are not set and the setting asks), over three
starts of the same user: Cancel with "Ask at every start" kept associates
nothing and asks again next time; OK with the box cleared makes the desktop
open the recording types with the program and keeps AUTOCHK=0, so the third
start asks nothing."""
import configparser
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402

QUESTION = "File association"
ASK_AGAIN = "Ask at every start"
EXTENSIONS = (".avi", ".dat", ".mp4", ".flv", ".264", ".h264", ".grec")


def our_defaults(session):
    """The MIME types whose default application (the user's mimeapps.list) is one of the program's entries."""
    path = os.path.join(session.home, ".config", "mimeapps.list")
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    if os.path.exists(path):
        parser.read(path, encoding="utf-8")
    if not parser.has_section("Default Applications"):
        return {}
    return {mime: apps for mime, apps in parser.items("Default Applications") if "Lunoq" in apps}


class AssociationsTest(unittest.TestCase):
    def test_the_question_and_its_answers(self):
        with e2e.Session("associations", files=0, args=[], ini={"AUTOCHK": "1"}) as s:
            # (answer, "ask again" afterwards, associated afterwards, AUTOCHK kept)
            for answer, ask_again, associated, kept in (("Cancel", True, False, "1"), ("OK", False, True, "0")):
                with self.subTest(answer=answer):
                    question = s.wait_window(QUESTION, e2e.START_TIMEOUT)
                    text = " ".join(s.name(l) for l in s.find_all("label", within=question))
                    for extension in EXTENSIONS:
                        self.assertIn(extension, text, "the question names the recording extensions")
                    box = s.find("check box", ASK_AGAIN, within=question)
                    self.assertTrue(s.checked(box), "asked again unless the user says otherwise")
                    if not ask_again:
                        s.do_action(box)
                        e2e.wait_for(lambda: not s.checked(box), what="the box cleared")
                    s.screenshot("e2e-associations-%s.png" % answer.lower())
                    s.press(answer, within=question)
                    s.wait_gone(question)
                    s.wait_window("PentarPlayer", e2e.START_TIMEOUT)

                    if associated:
                        self.assertTrue(our_defaults(s), "the recording types open with the program")
                        desktop = os.path.join(s.home, ".local", "share", "applications", "Lunoq.dat.desktop")
                        with open(desktop, encoding="utf-8") as f:
                            self.assertRegex(f.read(), r"(?m)^Exec=.*LunoqPlayer")
                    else:
                        self.assertEqual(our_defaults(s), {}, "nothing associated when the user said no")
                    e2e.wait_for(lambda: e2e.read_ini_key(s.ini_path, "AUTOCHK") == kept,
                                 what="AUTOCHK=%s kept" % kept)
                    self.assertEqual(s.quit(), 0)
                    s.restart()

            # Associated and not to be asked: the third start opens the main window at once.
            s.wait_window("PentarPlayer", e2e.START_TIMEOUT)
            s.wait_log("CRavelleApp::InitInstance Step13", count=3)
            self.assertEqual(s.find_all("dialog", QUESTION), [])
            s.screenshot("e2e-associations-not-asked.png")


if __name__ == "__main__":
    e2e.main()
