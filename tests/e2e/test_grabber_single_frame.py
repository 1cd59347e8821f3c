"""Pellox paired with a running player, saving a single frame, as a person would use them."""

import os
import subprocess
import tempfile
import types
import unittest

from grabber_driver import (NO_PLAYER_TEXT, NO_PLAYER_TITLE, QUESTION_TEXT, QUESTION_TITLE, SAVED_TITLE,
                            SINGLE_TEXT, SINGLE_TITLE, Grabber)
from movies import make_movie, reference_frame
from player_driver import EDGE, Player
from xharness import (XSession, bin_path, check_option_answers, check_unwritable_answer_fails, count_different,
                      load_bmp, project_version, psnr, wait_until)

STEPPED_TO = 7


class PairedSession:
    """A private X server with the player showing a movie stepped to frame STEPPED_TO.

    wm is True (openbox or the harness's default), False (no manager) or a desktop's name.
    """

    def __init__(self, test, wm, size="320x240", codec=None):
        self.test = test
        self.dir = test.dir.name
        self.movie = os.path.join(self.dir, "run.mov")
        self.size = tuple(int(side) for side in size.split("x"))
        if not os.path.exists(self.movie):
            make_movie(self.movie, size=size, fps=25, seconds=4 if self.size == (320, 240) else 1,
                       **({"codec": codec} if codec else {}))
        self.session = XSession(wm=wm) if isinstance(wm, bool) else XSession(wm)

    def __enter__(self):
        self.session.__enter__()
        self.player = Player(self.session, self.dir, [self.movie])
        self.player.wait_main_window("run.mov - Tavrin Zelbo")
        if self.size[0] <= self.session.width // 2:
            self.player.wait_fitted(*self.size)
        else:  # made smaller to fit the screen, to a size of the player's choosing
            wait_until(lambda: self.player.fit() is not None, 20, "the movie shown")
        self.session.activate(self.player.wid)
        for _ in range(STEPPED_TO):
            self.player.keys("Right")
        self.player.wait_frame(STEPPED_TO)
        if self.session.desktop.monitors > 1:
            self.player.move_to_second_monitor()
        # Where the view lies inside the player's client area; the grabber's window covers the
        # player later, so the picture cannot be found on the screen then.
        _, (px, py, _, _), self.client_size = self.player.fit()
        self.view_offset = (px - EDGE, py - EDGE)
        return self

    def __exit__(self, *exc):
        self.session.__exit__(*exc)

    def grabber(self, *args):
        return Grabber(self.session, list(args), cwd=self.dir)

    def view_image(self):
        """The player's view as the screen shows it (the window's own pixels under weston): picture,
        sunken edge and controller bar, all of the client area below the menu bar."""
        left, top = self.view_offset
        _, _, width, height = self.player.client()
        return self.player.grab_client().crop(left, top, width - left, height - top)

    def view_top_left(self):
        """The player's view's top-left corner on the screen (its sunken edge's outer corner)."""
        x, y, _, _ = self.player.client()
        return x + self.view_offset[0], y + self.view_offset[1]


def run_single_frame(paired, grabber, target):
    """No to the question, OK to the instructions, target typed into the Save dialog, OK to the
    confirmation; returns the grabber's exit status."""
    grabber.answer(QUESTION_TITLE, "Escape")
    grabber.answer(SINGLE_TITLE, "Return")
    grabber.save_as(target)
    grabber.answer(SAVED_TITLE, "Return")
    return grabber.exit_status()


class SingleFrame(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def check_paired_single_frame(self, wm, command_line):
        with PairedSession(self, wm) as paired:
            grabber = paired.grabber(command_line)
            grabber.wait_box(QUESTION_TITLE)
            # The pairing: the player's picture keeps its size and the viewport starts at its view.
            self.assertEqual(tuple(paired.player.client()[2:]), paired.client_size)
            view_x, view_y = paired.view_top_left()
            port_x, port_y, port_w, port_h = grabber.viewport_rect()
            self.assertLessEqual(abs(port_x - view_x), 3, (port_x, view_x))
            self.assertLessEqual(abs(port_y - view_y), 3, (port_y, view_y))

            target = os.path.join(self.dir.name, "grab.bmp")
            self.assertEqual(run_single_frame(paired, grabber, target), 0)
            self.assertEqual(grabber.boxes(), [
                ("msgbox", QUESTION_TITLE, QUESTION_TEXT),
                ("msgbox", SINGLE_TITLE, SINGLE_TEXT),
                ("msgbox", SAVED_TITLE, "Saved <<" + target + ">>\\r\\n"),
            ])
            saved = load_bmp(target)
            self.assertEqual((saved.width, saved.height), (port_w, port_h))
            # The movie's picture inside the BMP, where the viewport saw it; the grabber has
            # ended, so the player is on the screen again.
            on_screen = paired.player.wait_picture()
            rect = locate(saved, self.dir.name)
            self.assertIsNotNone(rect, "the movie's picture is in the saved frame")
            picture = saved.crop(*rect)
            self.assertEqual(frame_number(picture, self.dir.name), STEPPED_TO)
            self.assertEqual(count_different(picture, on_screen), 0, "the player's pixels on screen")
            # FFmpeg's own default conversion, not the player's: an independent decode.
            decoded = reference_frame(paired.movie, STEPPED_TO, 320, 240, flags="bicubic")
            self.assertGreaterEqual(psnr(picture, decoded), 40)
            print("\ngeometry: view at (%d, %d), viewport (%d, %d) %dx%d, PSNR %.1f dB"
                  % (view_x, view_y, port_x, port_y, port_w, port_h, psnr(picture, decoded)))

    def test_with_a_window_manager(self):
        self.check_paired_single_frame(True, "run.mov")

    def test_without_a_window_manager(self):
        self.check_paired_single_frame(False, "run.mov")

    def test_a_command_line_with_spaces_around_the_name(self):
        self.check_paired_single_frame(True, "  run.mov  ")

    def test_a_movie_larger_than_the_screen_is_saved_as_the_player_shows_it(self):
        with PairedSession(self, True, size="1920x1080") as paired:
            x, y, width, height = paired.player.client()
            self.assertTrue(x >= 0 and y >= 0 and x + width <= paired.session.width and
                            y + height <= paired.session.height, "the whole player on the screen")
            target = os.path.join(self.dir.name, "big.bmp")
            self.assertEqual(run_single_frame(paired, paired.grabber("run.mov"), target), 0)
            saved = load_bmp(target)
            rect = locate(saved, self.dir.name)
            self.assertIsNotNone(rect, "the movie's picture is in the saved frame")
            picture = saved.crop(*rect)
            self.assertEqual(frame_number(picture, self.dir.name), STEPPED_TO)
            self.assertEqual(count_different(picture, paired.player.wait_picture()), 0, "the player's pixels on screen")
            print("\nlarger than the screen: shown and saved at %dx%d" % rect[2:])

    def test_cancel_in_the_save_dialog_writes_nothing_and_says_nothing(self):
        with PairedSession(self, True) as paired:
            grabber = paired.grabber("run.mov")
            grabber.answer(QUESTION_TITLE, "Escape")
            grabber.answer(SINGLE_TITLE, "Return")
            dialog = grabber.session.wait_window(title_regex=r"^Save", pid=grabber.process)
            paired.session.activate(dialog)
            paired.session.key(dialog, "Escape")
            self.assertNotEqual(grabber.exit_status(), 0)
            self.assertEqual([box[1] for box in grabber.boxes()], [QUESTION_TITLE, SINGLE_TITLE])
            self.assertIn("cancelled", grabber.process.stderr_text())
            written = [name for name in os.listdir(self.dir.name) if not name.endswith(".ppm")]
            self.assertEqual(written, ["run.mov"], "no file written")

    def test_a_name_without_extension_and_an_existing_file_are_written_as_chosen(self):
        with PairedSession(self, True) as paired:
            plain = os.path.join(self.dir.name, "frame")
            self.assertEqual(run_single_frame(paired, paired.grabber("run.mov"), plain), 0)
            self.assertTrue(load_bmp(plain).width > 0, "a BMP file named exactly 'frame'")
            existing = os.path.join(self.dir.name, "old.bmp")
            with open(existing, "wb") as f:
                f.write(b"an older file")
            self.assertEqual(run_single_frame(paired, paired.grabber("run.mov"), existing), 0)
            self.assertEqual(load_bmp(existing).size, load_bmp(plain).size, "replaced without a question")

    def test_a_window_over_the_viewport_is_what_is_saved(self):
        with PairedSession(self, True) as paired:
            grabber = paired.grabber("run.mov")
            grabber.wait_box(QUESTION_TITLE)
            x, y, w, h = grabber.viewport_rect()
            cover = paired.session.spawn([bin_path("windowing-probe"), "solid", "cover", "ff00ff",
                                          str(x), str(y), str(w), str(h), "above"])
            del cover  # ended with the session
            # An override-redirect window is no client window: it is waited for on the screen.
            wait_until(lambda: paired.session.grab(x + w // 2, y + h // 2, 1, 1).pixel(0, 0) == (255, 0, 255),
                       10, "the cover on the screen")
            target = os.path.join(self.dir.name, "covered.bmp")
            self.assertEqual(run_single_frame(paired, grabber, target), 0)
            saved = load_bmp(target)
            self.assertEqual(saved.pixel(saved.width // 2, saved.height // 2), (255, 0, 255))

    def check_ends_saying(self, grabber, cause):
        """The flow ends after the instructions with one line naming the cause: no Save dialog,
        no saved box, no file."""
        self.assertEqual(grabber.exit_status(), 1)
        self.assertEqual([box[1] for box in grabber.boxes()], [QUESTION_TITLE, SINGLE_TITLE])
        self.assertEqual(grabber.traced("savedialog"), [])
        errors = [line for line in grabber.process.stderr_text().splitlines() if line.startswith("pellox: ")]
        self.assertEqual(errors, ["pellox: " + cause])
        written = [name for name in os.listdir(self.dir.name) if not name.endswith(".ppm")]
        self.assertEqual(written, ["run.mov"], "no file written")

    def test_the_player_closed_before_the_capture_is_said_and_nothing_is_saved(self):
        with PairedSession(self, True) as paired:
            grabber = paired.grabber("run.mov")
            grabber.answer(QUESTION_TITLE, "Escape")
            grabber.wait_box(SINGLE_TITLE)
            paired.player.process.kill()
            wait_until(lambda: not paired.session.is_visible(paired.player.wid), 10, "player window gone")
            grabber.answer(SINGLE_TITLE, "Return")
            self.check_ends_saying(grabber, "the player's window has gone; no bitmap was written")

    def test_a_copy_that_reads_nothing_is_said_and_nothing_is_saved(self):
        # Without a manager the moves are the server's own, so the windows surely leave the screen.
        with PairedSession(self, False) as paired:
            grabber = paired.grabber("run.mov")
            grabber.answer(QUESTION_TITLE, "Escape")
            grabber.wait_box(SINGLE_TITLE)
            # With the view wholly off the screen, and the viewport too, the window system has
            # nothing to copy, whichever the grabber reads.
            for window in (paired.player.wid, grabber.main_window()):
                paired.session.xdotool("windowmove", window, paired.session.width + 100, 0)
            wait_until(lambda: grabber.viewport_rect()[0] >= paired.session.width and
                       paired.view_top_left()[0] >= paired.session.width, 10, "the view and the viewport off the screen")
            grabber.answer(SINGLE_TITLE, "Return")
            self.check_ends_saying(grabber, "the player's picture could not be read from the screen; "
                                            "no bitmap was written")


class ExactPlacement(unittest.TestCase):
    """The viewport lies on the player's view to the pixel, whatever the movie's size: widths that
    centre the player at an odd x, and a player nearly as tall as the screen (1010 of its 1024
    rows, frame included, under openbox)."""

    SIZES = ["%dx150" % width for width in range(190, 199)] + ["320x950"]

    def test_the_viewport_is_the_view_and_the_bitmap_holds_all_of_it(self):
        for size in self.SIZES:
            with self.subTest(size=size), tempfile.TemporaryDirectory() as folder:
                self.dir = types.SimpleNamespace(name=folder)
                with PairedSession(self, True, size=size, codec="png") as paired:
                    grabber = paired.grabber("run.mov")
                    grabber.wait_box(QUESTION_TITLE)
                    view_x, view_y = paired.view_top_left()
                    port_x, port_y, _, _ = grabber.viewport_rect()
                    self.assertEqual((port_x - view_x, port_y - view_y), (0, 0))
                    x, y, width, height = paired.player.client()
                    self.assertTrue(x >= 0 and y >= 0 and x + width <= paired.session.width and
                                    y + height <= paired.session.height, "the player's view wholly on the screen")
                    target = os.path.join(folder, "grab.bmp")
                    self.assertEqual(run_single_frame(paired, grabber, target), 0)
                    saved = load_bmp(target)
                    view = paired.view_image()
                    self.assertEqual(saved.size, view.size)
                    self.assertEqual(count_different(saved, view), 0, "pixels that differ from the player's view")
                    self.assertEqual(locate(saved, folder)[:2], (EDGE, EDGE))


class NoPlayer(unittest.TestCase):
    def check_warns_and_ends(self, args):
        with XSession(wm=True) as session:
            grabber = Grabber(session, args)
            grabber.answer(NO_PLAYER_TITLE, "Return")
            self.assertEqual(grabber.exit_status(), 0)
            self.assertEqual(grabber.boxes(), [("msgbox", NO_PLAYER_TITLE, NO_PLAYER_TEXT)])
            self.assertNotIn("Zelbo Mov Grabber", [title for _, title in session.windows()])

    def test_no_player_running(self):
        self.check_warns_and_ends(["run.mov"])

    def test_an_empty_command_line(self):
        self.check_warns_and_ends([])

    def test_a_player_that_shows_the_name_without_its_extension_is_found(self):
        with XSession(wm=True) as session:
            # A stand-in window titled the way a player without extensions would title it.
            stand_in = session.spawn([bin_path("windowing-probe"), "solid", "run - Tavrin Zelbo", "202020",
                                      "10", "10", "324", "279", "fixed"])
            del stand_in  # ended with the session
            session.wait_window(title="run - Tavrin Zelbo")
            grabber = Grabber(session, ["run.mov"])
            grabber.wait_box(QUESTION_TITLE)
            self.assertEqual(grabber.boxes()[0][1], QUESTION_TITLE)


class CommandLine(unittest.TestCase):
    def test_options_are_answered_without_a_display(self):
        usage = "Usage: pellox [OPTION] [--] NAME"
        unknown = "pellox: unrecognized option '%s'; try 'pellox --help' for more information"
        no_server = "pellox: needs an X server: no X display is named (DISPLAY is not set)"
        cases = [
            (["--help"], 0, "stdout", usage),
            (["--help", "run.mov"], 0, "stdout", usage),
            (["--version"], 0, "stdout", "Pellox " + project_version()),
            (["--bogus"], 2, "stderr", unknown % "--bogus"),
            (["-odd.mov"], 2, "stderr", unknown % "-odd.mov"),
            (["-"], 2, "stderr", unknown % "-"),
            # Not options: a name, after "--" or not, goes on to look for the player.
            (["--", "-odd.mov"], 1, "stderr", no_server),
            (["--", "--help"], 1, "stderr", no_server),
            (["run.mov", "--help"], 1, "stderr", no_server),
            ([" -odd.mov"], 1, "stderr", no_server),
        ]
        check_option_answers(self, "pellox", cases)

    def test_an_answer_that_cannot_be_written_fails(self):
        check_unwritable_answer_fails(self, "pellox")

    def test_the_name_after_the_end_of_the_options_is_the_rest_of_the_command_line(self):
        cases = [
            (["--", "-odd.mov"], "-odd.mov"),
            (["--", "-reverse", "take", "2.mov"], "-reverse take 2.mov"),
            (["--", "--", "x.mov"], "-- x.mov"),
            (["--", "  -spaced.mov  "], "-spaced.mov"),
            (["a", "--", "b.mov"], "a -- b.mov"),
        ]
        with XSession(wm=True) as session:
            for args, name in cases:
                with self.subTest(args=args):
                    # A stand-in window titled as the player would title the movie.
                    title = name + " - Tavrin Zelbo"
                    stand_in = session.spawn([bin_path("windowing-probe"), "solid", title, "202020", "10", "10",
                                              "324", "279", "fixed"])
                    session.wait_window(title=title)
                    grabber = Grabber(session, args)
                    box = grabber.wait_any_box([QUESTION_TITLE, NO_PLAYER_TITLE])
                    self.assertEqual(session.title(box), QUESTION_TITLE, grabber.process.stderr_text())
                    grabber.process.kill()
                    stand_in.kill()


def locate(image, directory):
    path = os.path.join(directory, "saved.ppm")
    image.save_ppm(path)
    result = subprocess.run([bin_path("framecode"), "locate", path], capture_output=True, text=True)
    return tuple(int(v) for v in result.stdout.split()) if result.returncode == 0 else None


def frame_number(image, directory):
    path = os.path.join(directory, "picture.ppm")
    image.save_ppm(path)
    result = subprocess.run([bin_path("framecode"), "read", path], capture_output=True, text=True)
    return int(result.stdout) if result.returncode == 0 else None


if __name__ == "__main__":
    unittest.main()
