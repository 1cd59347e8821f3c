"""The sequence flow on every desktop of the matrix: five bitmaps over two seconds of the playing
movie, their frame numbers rising at the expected spacing, each of them the player's whole view."""

import os
import tempfile
import unittest

from desktop_matrix import over_the_matrix, report
from player_driver import EDGE
from test_grabber_sequence import DONE_TITLE, START_LABEL, SequenceSession, check_spacing
from test_grabber_single_frame import frame_number, locate
from xharness import load_bmp


@over_the_matrix
class SequenceOnEveryDesktop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def frame_of(self, path, view_size):
        """The frame number in a bitmap, which is the player's view: the picture inside its edge."""
        saved = load_bmp(path)
        rect = locate(saved, self.dir.name)
        self.assertIsNotNone(rect, "a movie picture in %s" % path)
        self.assertEqual((saved.size, rect[:2]), (view_size, (EDGE, EDGE)), path)
        return frame_number(saved.crop(*rect), self.dir.name)

    def check(self, desktop):
        target_dir = os.path.join(self.dir.name, "shots")
        os.mkdir(target_dir)
        with SequenceSession(self, desktop) as paired:
            paired.prompts("2", "1", "5", os.path.join(target_dir, "shot.bmp"))
            paired.click_label(START_LABEL)
            paired.press_play_when_told()
            paired.grabber.answer(DONE_TITLE, "Return", timeout=30)
            self.assertEqual(paired.grabber.exit_status(), 0)
            names = ["shot%04d.bmp" % n for n in range(1, 6)]
            self.assertEqual(paired.written(target_dir), names)
            frames = [self.frame_of(os.path.join(target_dir, name), paired.view_size) for name in names]
            steps = [b - a for a, b in zip(frames, frames[1:])]
            report("sequence", desktop, frames=",".join(map(str, frames)), steps=",".join(map(str, steps)))
            check_spacing(self, frames, seconds=2)


if __name__ == "__main__":
    unittest.main()
