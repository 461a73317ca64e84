"""The control bar's playback buttons through the program a user starts:
pause and play, backward play, slower and faster, the key-frame step, the
previous and next section, stop, sound and volume. What the bar shows is
judged by its pixels and by the times it shows (its log); what the panes show
by their pixels."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402
from playback_steps import (play_first_group, play_positions, speed_label, wait_positions,  # noqa: E402
                            wait_moving, wait_still)
import file_side  # noqa: E402

SECONDS = 60
FIRST_GROUP_UTC = 1694773230  # 2023-09-15 10:20:30


class PlaybackControlsTest(unittest.TestCase):
    def test_the_bar_drives_the_play_of_the_groups(self):
        # Two groups of four channels, a minute each, one after the other.
        with e2e.Session("playback-controls", files=8, channels=4, seconds=SECONDS) as s:
            panes = play_first_group(s)
            main = s.wait_window("PentarPlayer")
            pane = s.extents(panes[0])
            speed = speed_label(s, main)

            with self.subTest(control="playing"):
                wait_moving(s, pane, "the first pane to play")
                wait_positions(s, lambda p: p[-1] == (FIRST_GROUP_UTC, 2), "the bar to show 2 s of the first group")
                one_x = s.grab(speed)
                s.screenshot("e2e-controls-playing.png")

            with self.subTest(control="Pause"):
                s.press("Pause", within=main)
                s.find("push button", "Play", within=main)
                wait_still(s, pane, "the paused pane to hold its picture")
                held = play_positions(s)[-1]
                wait_still(s, pane, "the paused pane to go on holding its picture", hold=3.0)
                self.assertEqual(play_positions(s)[-1], held, "the time stays while paused")

            with self.subTest(control="Key-frame stepping (paused)"):
                before = s.grab(pane)
                s.press("Key-frame stepping:", within=main)
                e2e.wait_for(lambda: s.grab(pane).diff_share(before) > 0.01, 60, "the step to show another picture")
                wait_still(s, pane, "the stepped pane to hold its picture")

            with self.subTest(control="Play"):
                s.press("Play", within=main)
                s.find("push button", "Pause", within=main)
                wait_moving(s, pane, "the pane to play again")
                at = play_positions(s)[-1][1]
                wait_positions(s, lambda p: p[-1][1] >= at + 2, "the time to go on", after=len(play_positions(s)) - 1)

            with self.subTest(control="Key-frame stepping (playing)"):
                # Playing, the step jumps the setting's 10 s ahead.
                at = play_positions(s)[-1][1]
                count = len(play_positions(s))
                s.press("Key-frame stepping:", within=main)
                wait_positions(s, lambda p: any(t >= at + 10 for _, t in p), "the time to jump 10 s ahead",
                               after=count)

            with self.subTest(control="Faster and Slower"):
                s.press("Faster", within=main)
                e2e.wait_for(lambda: s.grab(speed).diff_share(one_x, step=1) > 0.02, 60, "the rate label to change")
                s.screenshot("e2e-controls-faster.png")
                s.press("Slower", within=main)
                e2e.wait_for(lambda: s.grab(speed).diff_share(one_x, step=1) == 0.0, 60, "the rate label to show 1X")
                s.press("Slower", within=main)
                e2e.wait_for(lambda: s.grab(speed).diff_share(one_x, step=1) > 0.02, 60, "the rate label to change")
                s.press("Faster", within=main)
                e2e.wait_for(lambda: s.grab(speed).diff_share(one_x, step=1) == 0.0, 60, "the rate label to show 1X")
                codes = [op for _, op, _ in file_side.operation_rows(s)]
                self.assertEqual(codes.count(18), 2, codes)
                self.assertEqual(codes.count(17), 2, codes)

            with self.subTest(control="Play backward"):
                count = len(play_positions(s))
                s.press("Play backward", within=main)
                # Playing backward, the back button pauses and the play button plays forward.
                s.find("push button", "Pause", within=main)
                s.find("push button", "Play", within=main)
                wait_moving(s, pane, "the pane to play backward")
                s.screenshot("e2e-controls-backward.png")
                shown = wait_positions(s, lambda p: len({t for _, t in p}) >= 3 and p[-1][1] < p[0][1] - 1,
                                       "the time to go backward", after=count)
                times = [t for _, t in shown]
                # Forward play goes on until the engine takes the command: from
                # the last time it reached on, the time only goes down.
                turn = 0
                while turn + 1 < len(times) and times[turn + 1] >= times[turn]:
                    turn += 1
                times = times[turn:]
                self.assertEqual(times, sorted(times, reverse=True), "backward, the time only goes down")
                s.press("Play", within=main)
                s.find("push button", "Play backward", within=main)
                count = len(play_positions(s))
                wait_positions(s, lambda p: p[-1][1] >= p[0][1] + 2, "the time to go forward again", after=count)

            with self.subTest(control="Next section"):
                s.press("Next section", within=main)
                wait_positions(s, lambda p: p[-1][0] == FIRST_GROUP_UTC + SECONDS and p[-1][1] >= 1,
                               "the second group to play")
                wait_moving(s, pane, "the second group's pane to play")

            with self.subTest(control="Previous section"):
                s.press("Previous section", within=main)
                wait_positions(s, lambda p: p[-1][0] == FIRST_GROUP_UTC and p[-1][1] >= 1,
                               "the first group to play again")

            with self.subTest(control="Sound"):
                sound = s.find("push button", "Sound", within=main)
                on = s.grab_object(sound)
                s.press("Sound", within=main)
                e2e.wait_for(lambda: s.grab_object(sound).diff_share(on, step=1) > 0.05, 60,
                             "the sound button to show the sound off")
                s.press("Sound", within=main)
                e2e.wait_for(lambda: s.grab_object(sound).diff_share(on, step=1) == 0.0, 60,
                             "the sound button to show the sound on")
                codes = [op for _, op, _ in file_side.operation_rows(s)]
                self.assertEqual((codes.count(30), codes.count(29)), (1, 1), codes)
                # The volume slider right of the button (it has no place in the
                # accessibility tree): dragged to its left end the sound goes off,
                # a click further right brings it on again at that volume.
                bx, by, bw, bh = s.extents(sound)
                volume = (bx + 21, by + 4, 61, 9)
                middle = volume[1] + volume[3] // 2
                s.drag_at((volume[0] + 20, middle), (volume[0] - 10, middle))
                e2e.wait_for(lambda: s.grab_object(sound).diff_share(on, step=1) > 0.05, 60,
                             "the sound button to show the sound off at volume 0")
                s.click_at(volume[0] + volume[2] * 3 // 4, volume[1] + volume[3] // 2)
                e2e.wait_for(lambda: s.grab_object(sound).diff_share(on, step=1) == 0.0, 60,
                             "the sound button to show the sound on")
                e2e.wait_for(lambda: 31 in [op for _, op, _ in file_side.operation_rows(s)], 60,
                             "operation-log entry 31 (volume changed)")
                s.screenshot("e2e-controls-volume.png")

            with self.subTest(control="Stop"):
                playing = s.grab(pane)
                s.press("Stop", within=main)
                wait_positions(s, lambda p: p[-1][1] == 0, "the bar to show 0 s")
                idle = wait_still(s, s.extents(s.video_panes()[0]), "the stopped pane to hold its picture")
                self.assertGreater(idle.diff_share(playing), 0.2, "the stopped pane no longer shows the video")
                s.find("push button", "Play", within=main)
                s.screenshot("e2e-controls-stopped.png")
                # Play starts the group again.
                count = len(play_positions(s))
                s.press("Play", within=main)
                wait_positions(s, lambda p: p[-1] == (FIRST_GROUP_UTC, 1), "the group to play from its start",
                               after=count)


if __name__ == "__main__":
    e2e.main()
