"""The pair on a bad day: what each program does when something it relies on goes away, and what is
kept. Each case makes the fault happen as it happens on a desktop."""

import os
import signal
import tempfile
import unittest

from grabber_driver import QUESTION_TITLE, SINGLE_TITLE, Grabber
from movies import make_movie
from player_driver import Player
from test_grabber_sequence import DONE_TITLE, START_LABEL, SequenceSession
from xharness import XSession, load_bmp, wait_until

CONNECTION_BROKE = "The X11 connection broke"
SEQUENCE_LENGTH = 30


def record_a_long_sequence(paired, target_dir):
    """Thirty bitmaps over six seconds of the playing movie; returns once three are written."""
    paired.prompts("6", "1", str(SEQUENCE_LENGTH), os.path.join(target_dir, "shot.bmp"))
    paired.click_label(START_LABEL)
    paired.press_play_when_told()
    wait_until(lambda: len(paired.written(target_dir)) >= 3, 20, "three bitmaps written")


def assert_whole_and_numbered(test, target_dir, names):
    """The bitmaps written are numbered from 1 without a gap, fewer than asked, all whole."""
    test.assertEqual(names, ["shot%04d.bmp" % n for n in range(1, len(names) + 1)], "no other file")
    test.assertLess(len(names), SEQUENCE_LENGTH, "the run was cut short")
    sizes = {(image.width, image.height) for image in (load_bmp(os.path.join(target_dir, n)) for n in names)}
    test.assertEqual(len(sizes), 1, "every bitmap whole, of the viewport's size: %r" % sizes)


class XServerGone(unittest.TestCase):
    """The X server killed (a session ending, a crash): both programs end with the toolkit's one
    line and status 1, not by a signal, and every bitmap already written stays whole."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def kill_server(self, session):
        os.kill(session.server_process.pid, signal.SIGKILL)

    def assert_ended_with_its_line(self, process, name):
        status = process.wait(timeout=30)
        self.assertEqual(status, 1, "%s ended with %r (a negative status is a signal)" % (name, status))
        self.assertEqual(process.stderr_text().count(CONNECTION_BROKE), 1, process.stderr_text()[-2000:])

    def test_while_the_player_plays_and_the_grabber_asks(self):
        movie = make_movie(os.path.join(self.dir.name, "run.mov"), size="320x240", fps=25, seconds=10)
        with XSession() as session:
            player = Player(session, self.dir.name, [movie])
            player.wait_main_window("run.mov - Tavrin Zelbo")
            player.wait_fitted(320, 240)
            session.activate(player.wid)
            player.keys("space")
            wait_until(lambda: player.shown_frame() not in (None, 0), 10, "the movie playing")
            grabber = Grabber(session, ["run.mov"], cwd=self.dir.name)
            grabber.wait_box(QUESTION_TITLE)
            self.kill_server(session)
            self.assert_ended_with_its_line(player.process, "the player")
            self.assert_ended_with_its_line(grabber.process, "the grabber")

    def test_in_the_middle_of_a_sequence(self):
        target_dir = os.path.join(self.dir.name, "shots")
        os.mkdir(target_dir)
        with SequenceSession(self) as paired:
            record_a_long_sequence(paired, target_dir)
            self.kill_server(paired.session)
            self.assert_ended_with_its_line(paired.grabber.process, "the grabber")
            self.assert_ended_with_its_line(paired.player.process, "the player")
            assert_whole_and_numbered(self, target_dir, paired.written(target_dir))



class PlayerGone(unittest.TestCase):
    """The player killed, or its window closed, in the middle of a sequence: the grabber ends the
    run with a line on standard error and status 1 instead of recording the desktop and
    reporting success; the bitmaps written stay whole."""

    def test_the_player_killed_or_its_window_closed(self):
        for how in ("killed", "closed"):
            with self.subTest(how=how):
                self.dir = tempfile.TemporaryDirectory()
                self.addCleanup(self.dir.cleanup)
                target_dir = os.path.join(self.dir.name, "shots")
                os.mkdir(target_dir)
                with SequenceSession(self) as paired:
                    record_a_long_sequence(paired, target_dir)
                    if how == "killed":
                        os.kill(paired.player.process.pid, signal.SIGKILL)
                    else:
                        paired.session.close_window(paired.player.wid)
                    self.assertEqual(paired.grabber.exit_status(), 1)
                    self.assertIn("the player's window has gone", paired.grabber.process.stderr_text())
                    self.assertNotIn(DONE_TITLE, [box[1] for box in paired.grabber.boxes()])
                    assert_whole_and_numbered(self, target_dir, paired.written(target_dir))



class SignalInAWrite(unittest.TestCase):
    """SIGTERM while the grabber writes its bitmap: the file it replaces stays as it was, and no
    temporary file is left in the folder."""

    def test_sigterm_in_the_middle_of_writing_the_single_frame(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        folder = os.path.join(self.dir.name, "grabs")
        os.mkdir(folder)
        target = os.path.join(folder, "grab.bmp")
        with open(target, "w") as earlier:
            earlier.write("the earlier grab")
        movie = make_movie(os.path.join(self.dir.name, "run.mov"), size="320x240", fps=25, seconds=2)
        with XSession() as session:
            player = Player(session, self.dir.name, [movie])
            player.wait_main_window("run.mov - Tavrin Zelbo")
            player.wait_fitted(320, 240)
            # The grabber stops in its write after the first piece, until a signal comes.
            grabber = Grabber(session, ["run.mov"], cwd=self.dir.name, env_extra={"FORMS_TEST_HOLD_WRITE": "1"})
            grabber.answer(QUESTION_TITLE, "Escape")
            grabber.answer(SINGLE_TITLE, "Return")
            grabber.save_as(target)
            wait_until(lambda: "forms: holding a write" in grabber.process.stderr_text(), 20, "the write held")
            self.assertEqual(len(os.listdir(folder)), 2, "the target and the temporary file being written")
            os.kill(grabber.process.pid, signal.SIGTERM)
            self.assertEqual(grabber.exit_status(), -signal.SIGTERM)
            self.assertEqual(os.listdir(folder), ["grab.bmp"])
            with open(target) as kept:
                self.assertEqual(kept.read(), "the earlier grab")


if __name__ == "__main__":
    unittest.main()
