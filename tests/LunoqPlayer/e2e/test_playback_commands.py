"""The playback page's control-bar commands through the program a user starts:
each command opens its window over the main window and the window closes
again."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import play_first_group, close_window  # noqa: E402


class PlaybackCommandsTest(unittest.TestCase):
    def test_each_command_opens_its_window_and_the_window_closes_again(self):
        # The mosaic command shows only where mosaic output is on.
        with e2e.Session("playback-commands", files=8, channels=4, seconds=10, ini={"Enable": "1"}) as s:
            play_first_group(s)
            main = s.wait_window("PentarPlayer")
            cases = [
                # (button, window title, the button that closes it, screenshot)
                ("Convert to AVI", "Convert", "Close", "e2e-convert-dialog.png"),
                ("Convert channels side by side", "Convert", "Cancel", "e2e-multi-convert-dialog.png"),
                ("Export GPS data", "Export GPS data", "Close", "e2e-export-dialog.png"),
                ("Video parameters", "Video parameters", "Cancel", "e2e-video-param-dialog.png"),
                ("Mosaic output", "Add Mosaic output", "Cancel", "e2e-mosaic-dialog.png"),
            ]
            for button, title, closer, shot in cases:
                with self.subTest(command=button):
                    s.press(button, within=main)
                    window = s.wait_window(title)
                    s.screenshot(shot)
                    close_window(s, window, closer)


if __name__ == "__main__":
    e2e.main()
