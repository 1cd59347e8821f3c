"""The programs in a Wayland session, as X clients of its Xwayland: headless weston, whose rootless
Xwayland serves no pixels of the root window, so that a copy of the screen reads the player's own
window instead.

The programs start as a Wayland login leaves them: WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland
set and no QT_QPA_PLATFORM (the harness names xcb for every program; here it is emptied, which Qt
takes as unset), so that they choose the toolkit's X11 platform themselves. Headless weston has no
input, so nothing here types or clicks: the grabber is left at its first question. weston places
X windows itself, whatever the grabber asks, so the pairing's geometry is not checked here.
"""

import os
import subprocess
import tempfile
import unittest

from grabber_driver import QUESTION_TEXT, QUESTION_TITLE, Grabber
from movies import frame_number, make_movie, reference_frame
from player_driver import Player
from xharness import XSession, bin_path, count_different, load_ppm, wait_until

WAYLAND_LOGIN = {"QT_QPA_PLATFORM": "", "XDG_SESSION_TYPE": "wayland"}
# What Qt prints when it looks for its Wayland platform, which this machine lacks.
QT_LOOKED_FOR_WAYLAND = 'platform plugin "wayland"'
MOVIE_SIZE = (320, 240)
BLACK, BLUE = (0, 0, 0), (0, 0, 255)


class WaylandSession(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie_dir = tempfile.TemporaryDirectory()
        # Lossless frames, so that the player's picture is FFmpeg's decode to the pixel.
        cls.movie = make_movie(os.path.join(cls.movie_dir.name, "clip.mov"), size="%dx%d" % MOVIE_SIZE, frames=10,
                               codec="png")
        cls.frame0 = reference_frame(cls.movie, 0, *MOVIE_SIZE)

    @classmethod
    def tearDownClass(cls):
        cls.movie_dir.cleanup()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.session = XSession("weston")
        self.session.start()
        self.addCleanup(self.session.close)
        self.assertIn("WAYLAND_DISPLAY", self.session.env)
        self.player = Player(self.session, self.dir.name, [self.movie], env_extra=WAYLAND_LOGIN)
        self.player.wait_main_window("clip.mov - Tavrin Zelbo")
        # The picture inside the client area, found in the window's own pixels.
        self.picture = wait_until(lambda: self.player.locate_picture(self.session.grab_window(self.player.wid)), 20,
                                  "the movie's picture in the player's window")
        self.assertEqual(self.picture[2:], MOVIE_SIZE)

    def probe(self, *args):
        result = subprocess.run([bin_path("windowing-probe")] + [str(arg) for arg in args], env=self.session.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=20)
        return result.returncode, result.stdout.strip()

    def read(self, area, out, how="shared", before=()):
        """Reads the screen's area given from the player's client origin, wherever weston has put the
        window by then (it places a window a moment after it is shown); (exit status, how it read)."""
        return self.probe(*before, "read-client", self.player.wid, *area, out, *(["plain"] if how == "plain" else []))

    def test_the_player_chooses_the_x11_platform_itself(self):
        self.assertTrue(self.player.still_running())
        self.assertNotIn(QT_LOOKED_FOR_WAYLAND, self.player.process.stderr_text())
        # Another Qt program of ours that does not choose asks Qt for Wayland first, and the
        # check above would see it.
        demo = self.session.spawn([bin_path("toolbox-demo"), self.movie], env_extra=WAYLAND_LOGIN)
        self.session.wait_window(title="Toolbox demo - clip.mov", pid=demo, timeout=30)
        self.assertIn(QT_LOOKED_FOR_WAYLAND, demo.stderr_text())

    def test_a_read_of_the_screen_gives_the_players_own_pixels(self):
        x, y, width, height = self.picture
        cases = [
            # label, area read (from the client origin), how it reads
            ("the picture, shared memory", (x, y, width, height), "shared"),
            ("the picture, plain reads", (x, y, width, height), "plain"),
            ("the picture's right half", (x + width // 2, y, width - width // 2, height), "shared"),
            ("the picture's lower half, plain", (x, y + height // 2, width, height - height // 2), "plain"),
        ]
        for label, area, how in cases:
            with self.subTest(label):
                out = os.path.join(self.dir.name, "read.ppm")
                self.assertEqual(self.read(area, out, how), (0, how))
                read = load_ppm(out)
                expected = self.frame0.crop(area[0] - x, area[1] - y, area[2], area[3])
                self.assertEqual(count_different(read, expected), 0)
                if area == (x, y, width, height):
                    self.assertEqual(frame_number(read, self.dir.name), 0)

    def test_beyond_the_players_window_reads_black(self):
        window_x, _, window_width, _ = self.player.client()
        x, y, width, height = self.picture
        half = width // 2
        # From the picture's middle to 40 pixels past the window's edge, on the side where the
        # screen goes on (weston puts a window anywhere on it).
        if window_x + window_width + 40 <= self.session.width:
            area = (x + half, y, window_width + 40 - (x + half), height)
            black, picture, frame_part = (window_width - area[0], 40), (0, width - half), (half, width - half)
        else:
            area = (-40, y, 40 + x + half, height)
            black, picture, frame_part = (0, 40), (40 + x, half), (0, half)
        out = os.path.join(self.dir.name, "beyond.ppm")
        self.assertEqual(self.read(area, out)[0], 0)
        read = load_ppm(out)
        self.assertEqual(read.crop(black[0], 0, black[1], height).count_color(BLACK), black[1] * height)
        self.assertEqual(count_different(read.crop(picture[0], 0, picture[1], height),
                                         self.frame0.crop(frame_part[0], 0, frame_part[1], height)), 0)

    def test_a_window_over_the_raised_player_is_left_out(self):
        x, y, width, height = self.picture
        # A popup over the whole screen, so that it lies over the player wherever weston puts it.
        # No window manager stacks anything above a popup, so weston's does not carry out the
        # raise in X's stacking order either.
        cover = self.session.spawn([bin_path("windowing-probe"), "solid", "Cover", "0000ff", 0, 0, self.session.width,
                                    self.session.height, "above"])
        wait_until(lambda: cover.stdout_text().strip(), 10, "the covering window shown")
        out = os.path.join(self.dir.name, "covered.ppm")
        cases = [
            # label, commands before the read, what it reads (None: the movie's frame)
            ("not raised: the topmost window under the area, the cover", [], BLUE),
            ("raised: the player's own pixels", ["raise", self.player.wid], None),
        ]
        for label, before, colour in cases:
            with self.subTest(label):
                self.assertEqual(self.read((x, y, width, height), out, before=before)[0], 0)
                read = load_ppm(out)
                if colour is None:
                    self.assertEqual(count_different(read, self.frame0), 0)
                else:
                    self.assertEqual(read.count_color(colour), width * height)

    def test_a_copy_of_the_players_window_through_its_context_is_its_picture(self):
        out = os.path.join(self.dir.name, "client.ppm")
        px, py, width, height = self.picture
        self.assertEqual(self.probe("grab-area", self.player.wid, px, py, width, height, out)[0], 0)
        self.assertEqual(count_different(load_ppm(out), self.frame0), 0)

    def test_the_grabber_pairs_with_the_player_instead_of_refusing(self):
        grabber = Grabber(self.session, ["clip.mov"], cwd=self.dir.name, env_extra=WAYLAND_LOGIN)
        grabber.wait_box(QUESTION_TITLE)
        main = grabber.main_window()
        self.assertTrue(self.session.is_visible(main))
        self.assertIsNone(grabber.process.returncode)
        stderr = grabber.process.stderr_text()
        self.assertNotIn("needs an X", stderr)
        self.assertNotIn(QT_LOOKED_FOR_WAYLAND, stderr)
        # Had it not found the player, it would have said so in a box of its own and ended.
        self.assertEqual(grabber.boxes(), [("msgbox", QUESTION_TITLE, QUESTION_TEXT)])

    def test_the_grabber_refuses_only_without_an_x_server(self):
        cases = [
            # label, environment, the words of the refusal (None: it runs)
            ("no display named", {"DISPLAY": ""}, "DISPLAY is not set"),
            ("a display that does not answer", {"DISPLAY": ":65000"}, '":65000" cannot be opened'),
        ]
        for label, environment, says in cases:
            with self.subTest(label):
                process = self.session.spawn([bin_path("pellox"), "clip.mov"], cwd=self.dir.name,
                                             env_extra=dict(WAYLAND_LOGIN, **environment))
                self.assertEqual(process.wait(timeout=30), 1)
                stderr = process.stderr_text()
                self.assertIn("pellox: needs an X server: ", stderr)
                self.assertIn(says, stderr)
                self.assertIn("Xwayland", stderr)


if __name__ == "__main__":
    unittest.main()
