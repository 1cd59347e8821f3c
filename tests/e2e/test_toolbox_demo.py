"""The movie toolbox in its demo window: the picture on screen is the decoded frame."""

import os
import tempfile
import time
import unittest

from movies import frame_number, make_movie, reference_frame
from xharness import XSession, bin_path, count_different, wait_until


class ToolboxDemoOnScreen(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def start_demo(self, session, movie):
        demo = session.spawn([bin_path("toolbox-demo"), movie])
        wid = session.wait_window(title="Toolbox demo - " + os.path.basename(movie), timeout=30)
        return demo, wid

    def picture_on_screen(self, session, wid, width, height):
        x, y, _, _ = session.client_rect(wid)
        return session.grab(x, y, width, height)

    def wait_for_frame(self, session, wid, width, height, number):
        def shows():
            return frame_number(self.picture_on_screen(session, wid, width, height), self.dir.name) == number
        wait_until(shows, 10, f"frame {number} on screen")

    def check_stepped_frames_match_ffmpeg(self, wm, codec, extra=()):
        movie = make_movie(os.path.join(self.dir.name, f"m-{codec}.mov"), size="320x240", frames=40,
                           codec=codec, extra=extra)
        with XSession(wm=wm) as session:
            _, wid = self.start_demo(session, movie)
            session.activate(wid)
            self.wait_for_frame(session, wid, 320, 240, 0)
            self.assertEqual(count_different(self.picture_on_screen(session, wid, 320, 240),
                                             reference_frame(movie, 0, 320, 240)), 0)
            for _ in range(13):  # across the keyframe at 12
                session.key(wid, "Right")
            self.wait_for_frame(session, wid, 320, 240, 13)
            session.key(wid, "Left")
            self.wait_for_frame(session, wid, 320, 240, 12)
            shown = self.picture_on_screen(session, wid, 320, 240)
            self.assertEqual(count_different(shown, reference_frame(movie, 12, 320, 240)), 0,
                             "the picture on screen is FFmpeg's decode of the frame, pixel for pixel")

    def test_h264_steps_show_ffmpegs_decode_with_a_window_manager(self):
        self.check_stepped_frames_match_ffmpeg(True, "h264", ("--gop", "12", "--bframes", "2"))

    def test_lossless_movie_without_a_window_manager(self):
        self.check_stepped_frames_match_ffmpeg(False, "png")

    def test_space_plays_and_the_picture_moves_on(self):
        movie = make_movie(os.path.join(self.dir.name, "play.mov"), size="320x240", seconds=4)
        with XSession(wm=True) as session:
            _, wid = self.start_demo(session, movie)
            session.activate(wid)
            self.wait_for_frame(session, wid, 320, 240, 0)
            session.key(wid, "space")
            time.sleep(1.0)
            number = frame_number(self.picture_on_screen(session, wid, 320, 240), self.dir.name)
            self.assertIsNotNone(number)
            self.assertGreater(number, 5, "a second of playing moves the picture on")
            session.key(wid, "space")
            paused = frame_number(self.picture_on_screen(session, wid, 320, 240), self.dir.name)
            time.sleep(0.5)
            self.assertEqual(frame_number(self.picture_on_screen(session, wid, 320, 240), self.dir.name), paused)


if __name__ == "__main__":
    unittest.main()
