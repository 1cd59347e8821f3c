"""The window-system calls of platform/windowing on real windows, with openbox and without a
window manager, driven through windowing-probe: finding a window by its title, moving it by its
outer rectangle, raising it over the windows that cover it, and copying what the screen shows."""

import os
import subprocess
import tempfile
import unittest

from movies import frame_number, make_movie
from xharness import XSession, bin_path, count_different, load_ppm, wait_until

RED, BLUE = (255, 0, 0), (0, 0, 255)


class WindowingCalls(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def probe(self, session, *args):
        """Runs windowing-probe on the session's display; (exit status, what it printed)."""
        result = subprocess.run([bin_path("windowing-probe")] + [str(arg) for arg in args], env=session.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        return result.returncode, result.stdout.strip()

    def solid_window(self, session, title, colour, x, y, width, height, fixed=False):
        argv = [bin_path("windowing-probe"), "solid", title, "%02x%02x%02x" % colour, x, y, width, height]
        session.spawn(argv + (["fixed"] if fixed else []))
        return session.wait_window(title=title)

    def in_each_session(self, check):
        """Runs check(session) under openbox and then without a window manager."""
        for wm in (True, False):
            with self.subTest(window_manager=wm), XSession(wm=wm) as session:
                check(session)

    def test_finds_a_window_by_its_title_in_any_letter_case(self):
        def check(session):
            session.spawn(["xlogo", "-title", "Clip.MOV - Tavrin Zelbo"])
            wid = session.wait_window(title="Clip.MOV - Tavrin Zelbo")
            session.spawn(["xmessage", "-title", "Other - Tavrin Zelbo", "a message"])
            other = session.wait_window(title="Other - Tavrin Zelbo")
            if session.wm:
                clients = session._x.get_cardinals(session.root, "_NET_CLIENT_LIST")
                self.assertIn(wid, clients, "the client window, not openbox's frame around it")
            self.assertEqual(self.probe(session, "find", "clip.mov - TAVRIN ZELBO"), (0, str(wid)))
            self.assertEqual(self.probe(session, "find", "other - tavrin zelbo"), (0, str(other)))
            self.assertEqual(self.probe(session, "find", "clip - Tavrin Zelbo"), (1, "0"))
            self.assertEqual(self.probe(session, "find", " - Tavrin Zelbo"), (1, "0"))
        self.in_each_session(check)

    def test_move_sets_the_outer_rectangle_frame_included(self):
        def check(session):
            session.spawn(["xlogo", "-title", "Logo", "-geometry", "150x100+30+30"])
            wid = session.wait_window(title="Logo")
            # xlogo has an X border of one pixel, which openbox takes away; without a window
            # manager the border is the window's frame.
            border = session.border_width(wid)
            left, right, top, bottom = [side + border for side in session.frame_extents(wid)]
            for outer in ((100, 120, 400, 300), (333, 241, 327, 285)):
                x, y, width, height = outer
                self.assertEqual(self.probe(session, "move", wid, x, y, width, height)[0], 0)
                self.assertEqual(session.client_rect(wid),
                                 (x + left, y + top, width - left - right, height - top - bottom))
        self.in_each_session(check)

    def test_a_window_of_fixed_size_moves_to_its_size_plus_frame(self):
        # The grabber moves the player, whose size is fixed, to its own client size plus the frame.
        def check(session):
            wid = self.solid_window(session, "Fixed", RED, 40, 40, 321, 241, fixed=True)
            left, right, top, bottom = session.frame_extents(wid)
            self.assertEqual(self.probe(session, "move", wid, 352, 269, 321 + left + right, 241 + top + bottom)[0], 0)
            self.assertEqual(session.client_rect(wid), (352 + left, 269 + top, 321, 241))
            self.assertEqual(self.probe(session, "rect", wid), (0, "321 241"))
        self.in_each_session(check)

    def test_a_window_of_fixed_size_asked_for_another_size_is_moved_at_its_own(self):
        # The pairing asks for the player's size plus a frame of 6 by 44 pixels, whatever frame
        # the manager draws; the manager keeps the fixed size, and the move has done what it could.
        with XSession(wm=True) as session:
            wid = self.solid_window(session, "Fixed", RED, 40, 40, 321, 241, fixed=True)
            left, _, top, _ = session.frame_extents(wid)
            self.assertEqual(self.probe(session, "move", wid, 352, 269, 321 + 6, 241 + 44)[0], 0)
            self.assertEqual(session.client_rect(wid), (352 + left, 269 + top, 321, 241))

    def test_raise_puts_a_covered_window_on_top_before_the_copy(self):
        def check(session):
            covered = self.solid_window(session, "Covered", RED, 100, 100, 300, 200)
            self.solid_window(session, "Cover", BLUE, 150, 150, 300, 200)
            x, y, width, height = session.client_rect(covered)
            self.assertEqual(session.grab(x + width - 1, y + height - 1, 1, 1).pixel(0, 0), BLUE)
            out = os.path.join(self.dir.name, "raised.ppm")
            # The copy runs in the same process right after the raise returns.
            self.assertEqual(self.probe(session, "raise", covered, "grab", covered, out)[0], 0)
            copied = load_ppm(out)
            self.assertEqual(copied.size, (width, height))
            self.assertEqual(copied.count_color(RED), width * height)
            self.assertEqual(session.grab(x, y, width, height).count_color(RED), width * height)
        self.in_each_session(check)

    def test_a_copy_of_the_toolbox_demo_equals_the_screen(self):
        movie = make_movie(os.path.join(self.dir.name, "demo.mov"), size="320x240", frames=10, codec="png")
        def check(session):
            session.spawn([bin_path("toolbox-demo"), movie])
            wid = session.wait_window(title="Toolbox demo - demo.mov", timeout=30)
            x, y, _, _ = session.client_rect(wid)
            wait_until(lambda: frame_number(session.grab(x, y, 320, 240), self.dir.name) == 0, 10, "frame 0 shown")
            out = os.path.join(self.dir.name, "demo.ppm")
            self.assertEqual(self.probe(session, "grab", wid, out)[0], 0)
            copied = load_ppm(out)
            on_screen = session.grab_window(wid)
            self.assertEqual(copied.size, on_screen.size)
            self.assertEqual(count_different(copied, on_screen), 0)
        self.in_each_session(check)

    def test_a_window_that_has_gone_is_a_quiet_failure(self):
        def check(session):
            process = session.spawn(["xlogo", "-title", "Going"])
            wid = session.wait_window(title="Going")
            process.terminate()
            session.wait_gone(wid)
            out = os.path.join(self.dir.name, "gone.ppm")
            for command in (["rect", wid], ["move", wid, 0, 0, 50, 50], ["raise", wid], ["grab", wid, out]):
                self.assertEqual(self.probe(session, *command)[0], 1, command)
            self.assertFalse(os.path.exists(out))
        self.in_each_session(check)


if __name__ == "__main__":
    unittest.main()
