"""The single-frame flow on every desktop of the matrix: the saved picture is FFmpeg's decode of the
frame the player showed, to the pixel, and the viewport lies over the player's view.

The movie's frames are lossless RGB, so that the decode is exact and any pixel that differs is the
pairing's or the capture's. The viewport's offset is measured twice where the X server tells where
windows lie: from the windows' geometry, and from where the picture lies in the saved frame (the
view's sunken edge is EDGE pixels wide); under weston only the latter.
"""

import os
import tempfile
import unittest

from desktop_matrix import over_the_matrix, report
from grabber_driver import QUESTION_TITLE
from movies import reference_frame
from player_driver import EDGE
from test_grabber_single_frame import STEPPED_TO, PairedSession, frame_number, locate, run_single_frame
from xharness import count_different, load_bmp

MOVIE_SIZE = (320, 240)


@over_the_matrix
class SingleFrameOnEveryDesktop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def check(self, desktop):
        with PairedSession(self, desktop, codec="png") as paired:
            grabber = paired.grabber("run.mov")
            grabber.wait_box(QUESTION_TITLE)
            measured = None
            if not paired.session.desktop.rootless:
                view_x, view_y = paired.view_top_left()
                port_x, port_y, _, _ = grabber.viewport_rect()
                measured = (port_x - view_x, port_y - view_y)
            target = os.path.join(self.dir.name, "grab.bmp")
            self.assertEqual(run_single_frame(paired, grabber, target), 0)

            saved = load_bmp(target)
            rect = locate(saved, self.dir.name)
            self.assertIsNotNone(rect, "the movie's picture is in the saved frame")
            picture = saved.crop(*rect)
            self.assertEqual((picture.width, picture.height), MOVIE_SIZE)
            self.assertEqual(frame_number(picture, self.dir.name), STEPPED_TO)
            differing = count_different(picture, reference_frame(paired.movie, STEPPED_TO, *MOVIE_SIZE))
            offset = (EDGE - rect[0], EDGE - rect[1])
            # The grabber has ended, so the player's view is on the screen again.
            view = paired.view_image()
            whole = count_different(saved, view) if saved.size == view.size else None
            report("single-frame", desktop, offset="%+d,%+d" % offset, differing=differing, whole=whole,
                   saved="%dx%d" % (saved.width, saved.height), pairing=describe_pairing(grabber))
            self.assertEqual(differing, 0, "pixels of the saved picture that differ from FFmpeg's decode")
            if measured is not None:
                self.assertEqual(measured, offset, "the viewport's offset from its geometry and from the picture")
            self.assertEqual(offset, (0, 0))
            # The whole bitmap is the player's view: picture, edge and bar, the same on every desktop.
            self.assertEqual(saved.size, view.size)
            self.assertEqual(whole, 0, "pixels of the saved bitmap that differ from the player's view")


def describe_pairing(grabber):
    """What the grabber asked of the manager, in short: "agrees", or the requests before the end."""
    steps = [text.split(" ")[0] if subject == "asked" else subject for subject, text in grabber.traced("pairing")
             if subject in ("asked", "agrees", "reading the view")]
    return "+".join(step.replace(" ", "-") for step in steps)


if __name__ == "__main__":
    unittest.main()
