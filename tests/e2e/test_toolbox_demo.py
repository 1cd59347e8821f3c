"""The movie toolbox in its demo window: the picture on screen is the decoded frame."""

import os
import re
import tempfile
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
        frame_log = os.path.join(self.dir.name, "frames.log")
        with XSession(wm=True) as session:
            demo = session.spawn([bin_path("toolbox-demo"), movie, "--trace-play", "--frame-log", frame_log])
            wid = session.wait_window(title="Toolbox demo - play.mov", timeout=30)
            session.activate(wid)
            self.wait_for_frame(session, wid, 320, 240, 0)

            def presented():
                with open(frame_log) as log:
                    return [int(line.split()[1]) for line in log.read().splitlines() if line.count(" ") == 1]

            def changes_of_play():
                return re.findall(r"^playing (\d) frame (\d+)$", demo.stderr_text(), re.M)
            session.key(wid, "space")
            wait_until(lambda: changes_of_play()[:1] == [("1", "0")], 10, "the movie playing after Space")
            wait_until(lambda: max(presented(), default=0) > 5, 10, "the picture moving on while playing")
            session.key(wid, "space")
            paused = int(wait_until(lambda: changes_of_play()[1:2], 10, "the movie paused after Space")[0][1])
            self.assertGreater(paused, 5)
            self.wait_for_frame(session, wid, 320, 240, paused)
            # A step shows the next frame, and no frame was presented between the pause and it.
            session.key(wid, "Right")
            self.wait_for_frame(session, wid, 320, 240, paused + 1)
            wait_until(lambda: presented()[-1:] == [paused + 1], 10, "the step's frame presented")
            frames = presented()
            self.assertEqual(frames[frames.index(paused):], [paused, paused + 1], "nothing played on while paused")

    def test_a_shift_drag_on_the_track_selects_what_a_cut_then_removes(self):
        movie = make_movie(os.path.join(self.dir.name, "edit.mov"), size="320x240", fps=30, frames=40,
                           extra=("--gop", "12", "--no-audio"))
        with XSession(wm=True) as session:
            demo = session.spawn([bin_path("toolbox-demo"), movie, "--edit", "--stats"])
            wid = session.wait_window(title="Toolbox demo - edit.mov", timeout=30)
            session.activate(wid)
            self.wait_for_frame(session, wid, 320, 240, 0)
            x, y, _, _ = session.client_rect(wid)
            # The bar under the picture: speaker, volume and play take 56 pixels, the step
            # buttons and the grow box 48 at the right; the thumb's centre travels 207 pixels.
            bar_middle = y + 240 + 7
            start, end = x + 60, x + 60 + 104
            session.xdotool("keydown", "shift")
            session.drag(start, bar_middle, end, bar_middle)
            session.xdotool("keyup", "shift")
            wait_until(lambda: session.grab(x + 110, bar_middle, 1, 1).pixel(0, 0) == (0, 0, 128), 10,
                       "the selection shown on the track")
            self.assertNotEqual(session.grab(x + 200, bar_middle, 1, 1).pixel(0, 0), (0, 0, 128),
                                "the track past the selection is not highlighted")
            session.key(wid, "ctrl+x")
            wait_until(lambda: frame_number(self.picture_on_screen(session, wid, 320, 240), self.dir.name) not in
                       (None, 0), 10, "the frame after the cut at the start")
            first = frame_number(self.picture_on_screen(session, wid, 320, 240), self.dir.name)
            self.assertTrue(19 <= first <= 22, f"half of the track selected, frame {first} follows the cut")
            session.close_window(wid)
            demo.wait(timeout=30)
        stats = dict(line.split() for line in demo.stdout_text().splitlines())
        frames_left = int(stats["duration"]) * 30 / int(stats["time_scale"])
        self.assertAlmostEqual(frames_left, 40 - first, places=3,
                               msg="the cut took exactly the frames before the one now first")


if __name__ == "__main__":
    unittest.main()
