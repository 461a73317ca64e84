"""The top bar's window buttons without a window manager: "Maximize" sizes
the main window to the work area itself, "Restore" brings it back as a
centred window of three quarters of it, each button named for what it does
next; "Minimize" asks the window system to iconify the window."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lunoq_e2e as e2e  # noqa: E402

ICONIC_STATE = 3  # ICCCM


class WindowButtonsTest(unittest.TestCase):
    def test_maximise_restore_and_minimise(self):
        with e2e.Session("window-buttons", files=4, channels=2, seconds=5) as s:
            main = s.wait_main_window()
            window = s.x_window(main)

            def geometry():
                g = window.get_geometry()
                return (g.x, g.y, g.width, g.height)

            # No panel takes a share of the screen: the work area is all of it.
            work = (0, 0) + e2e.SCREEN
            small = (work[2] * 3 // 4, work[3] * 3 // 4)
            centred = ((work[2] - small[0]) // 2, (work[3] - small[1]) // 2) + small
            self.assertLess(geometry()[2], work[2], "the window starts narrower than the work area")

            s.press("Maximize", within=main)
            e2e.wait_for(lambda: geometry() == work, what="the window to fill the work area")
            s.find("push button", "Restore", within=main)
            s.screenshot("e2e-window-buttons-maximised.png")

            s.press("Restore", within=main)
            e2e.wait_for(lambda: geometry() == centred, what="a centred window of three quarters of the work area")
            s.find("push button", "Maximize", within=main)
            s.screenshot("e2e-window-buttons-restored.png")

            requests = s.watch_window_manager_requests()
            seen = []
            s.press("Minimize", within=main)
            e2e.wait_for(lambda: seen.extend(requests()) or any(t == "WM_CHANGE_STATE" for _, t, _ in seen),
                         what="the request to iconify")
            self.assertIn((window.id, "WM_CHANGE_STATE", ICONIC_STATE), seen)


if __name__ == "__main__":
    e2e.main()
