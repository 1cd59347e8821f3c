"""Pellox recording a timed sequence of bitmaps from a playing movie, as a person would use it."""

import os
import shutil
import subprocess
import tempfile
import unittest

from grabber_driver import QUESTION_TITLE, Grabber
from movies import make_movie
from player_driver import EDGE, Player
from test_grabber_single_frame import frame_number, locate
from xharness import XSession, load_bmp, skip_or_fail_in_ci, wait_until

RECORD_TITLE = "Record time "
RECORD_PROMPT = "Number of secs to record"
NUMBER_TITLE = "File Sequence Number ?"
NUMBER_PROMPT = "Please enter starting number to append to the filename.\\r\\n\\r\\n"
COUNT_TITLE = "Number of clips to extract ?"
COUNT_PROMPT = "Please enter the number of clips to extract."
CONTROL_CAPTION = "Zelbo - Record Control"
DONE_TITLE = "Zelbo Bitmap Extraction"
FULL_TITLE = "Zelbo - Disk is Full"
FULL_TEXT = ("Insufficient Disk space to complete the extraction, Please free up some disk space or use a "
             "different drive and try again.")

# Where the record-control window's labels lie in its client area, in pixels at a scale of 1:
# (x, y, width, height). The window is designed in twips, so on a scaled desktop they scale with it.
START_LABEL = (1, 5, 145, 22)
STOP_LABEL = (198, 7, 144, 22)

# Each capture lands within a frame or two of its marker (the timer's rounding, the player's
# presentation of a frame and the grabber's busy loop); the measured spread is stated in the report.
FRAME_TOLERANCE = 3


def check_spacing(test, frames, seconds, fps=25):
    """The frames of a sequence of bitmaps rise by the markers' spacing, each step within the
    tolerance, and the first and the last lie the recording time apart: a schedule whose markers
    all came early or late by a fifth would pass every step's tolerance but not the span."""
    steps = [b - a for a, b in zip(frames, frames[1:])]
    between = seconds * fps / (len(frames) - 1)
    for step in steps:
        test.assertLessEqual(abs(step - between), FRAME_TOLERANCE, (frames, steps))
    test.assertLessEqual(abs(frames[-1] - frames[0] - seconds * fps), FRAME_TOLERANCE,
                         "the first and last bitmaps lie %g s apart: %r" % (seconds, frames))
    return steps


def is_cyan(rgb):
    return rgb[0] < 90 and rgb[1] > 160 and rgb[2] > 160


class SequenceSession:
    """A private X server with the player showing a 24-second movie at its first frame, on the
    named desktop (the harness's default when None)."""

    def __init__(self, test, desktop=None):
        self.test = test
        self.dir = test.dir.name
        self.movie = os.path.join(self.dir, "run.mov")
        make_movie(self.movie, size="320x240", fps=25, seconds=24)
        self.session = XSession(desktop)

    def __enter__(self):
        self.session.__enter__()
        self.player = Player(self.session, self.dir, [self.movie])
        self.player.wait_main_window("run.mov - Tavrin Zelbo")
        self.player.wait_fitted(320, 240)
        # The view's size: all of the client area below the menu bar.
        menu, _, (width, height) = self.player.fit()
        self.view_size = (width, height - menu)
        if self.session.desktop.monitors > 1:
            self.player.move_to_second_monitor()
        self.grabber = Grabber(self.session, ["run.mov"], cwd=self.dir)
        return self

    def __exit__(self, *exc):
        self.session.__exit__(*exc)

    # The grabber's boxes ------------------------------------------------------------------------

    def shown(self, title):
        return sum(1 for box in self.grabber.boxes() if box[1] == title)

    def answer(self, title, text, occurrence=1):
        """Waits for the occurrence-th box of that title, types the text and presses Return."""
        wait_until(lambda: self.shown(title) >= occurrence, 30, "box %r #%d not shown" % (title, occurrence))
        box = self.grabber.wait_box(title)
        self.session.activate(box)
        if text:
            self.session.type_text(box, text)
        self.session.key(box, "Return")

    def cancel(self, title):
        self.grabber.answer(title, "Escape")

    def prompts(self, seconds, start, count, target):
        """Yes to the question, the three answers and the target name: the record control follows."""
        self.grabber.answer(QUESTION_TITLE, "Return")
        self.answer(RECORD_TITLE, seconds)
        self.answer(NUMBER_TITLE, start)
        self.answer(COUNT_TITLE, count)
        self.grabber.save_as(target)
        return self.control()

    # The record-control window -------------------------------------------------------------------

    def control(self):
        self.control_wid = self.session.wait_window(title=CONTROL_CAPTION, pid=self.grabber.process)
        return self.control_wid

    def scaled(self, label):
        scale = self.session.desktop.effective_scale
        return tuple(int(value * scale) for value in label)

    def click_label(self, label):
        x, y, width, height = self.scaled(label)
        self.session.click_in(self.control_wid, x + width // 2, y + height // 2)

    def label_pixels(self, label):
        return self.session.grab_in(self.control_wid, *self.scaled(label))

    def start_label_shown(self):
        image = self.label_pixels(START_LABEL)
        return any(is_cyan(image.pixel(x, y)) for x in range(image.width) for y in range(image.height))

    def wait_countdown(self):
        self.grabber.wait_caption(CONTROL_CAPTION, "Recording in ", timeout=10)

    def press_play_when_told(self):
        """Waits while the status line counts down and presses Play once it says "Click Play NOW"
        (the grabber's trace tells when the label is given that text)."""
        self.wait_countdown()
        self.grabber.wait_caption(CONTROL_CAPTION, "Click Play NOW", timeout=10)
        self.player.keys("space")

    def written(self, folder):
        return sorted(os.listdir(folder))


class Sequence(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.target_dir = os.path.join(self.dir.name, "fresh")
        os.mkdir(self.target_dir)

    def frame_of(self, path):
        saved = load_bmp(path)
        rect = locate(saved, self.dir.name)
        self.assertIsNotNone(rect, "a movie picture in %s" % path)
        return frame_number(saved.crop(*rect), self.dir.name)

    def test_five_bitmaps_over_two_seconds_of_a_playing_movie(self):
        with SequenceSession(self) as paired:
            paired.prompts("2", "7", "5", os.path.join(self.target_dir, "shot.bmp"))
            paired.click_label(START_LABEL)
            paired.press_play_when_told()
            paired.grabber.answer(DONE_TITLE, "Return", timeout=30)
            self.assertEqual(paired.grabber.exit_status(), 0)
            names = ["shot%04d.bmp" % n for n in range(7, 12)]
            self.assertEqual(paired.written(self.target_dir), names)
            frames = [self.frame_of(os.path.join(self.target_dir, name)) for name in names]
            steps = check_spacing(self, frames, seconds=2)
            print("\nframes %r, steps %r" % (frames, steps))
            self.assertEqual(paired.grabber.boxes(), [
                ("msgbox", QUESTION_TITLE, " Do you wish to save a sequence of bitmaps ?\\r\\n"),
                ("inputbox", RECORD_TITLE, RECORD_PROMPT),
                ("inputbox", NUMBER_TITLE, NUMBER_PROMPT),
                ("inputbox", COUNT_TITLE, COUNT_PROMPT),
                ("msgbox", DONE_TITLE, "5 Bitmap(s) Written"),
            ])

    def test_a_player_moved_during_the_recording_is_still_what_is_saved(self):
        # A person drags the player away while it records; every bitmap still holds its view.
        with SequenceSession(self) as paired:
            paired.prompts("3", "1", "8", os.path.join(self.target_dir, "shot.bmp"))
            paired.click_label(START_LABEL)
            paired.press_play_when_told()
            paired.grabber.wait_caption(CONTROL_CAPTION, "2 Bmps written")
            x, y, _, _ = paired.player.client()
            paired.session.xdotool("windowmove", paired.player.wid, max(x - 150, 0), max(y - 120, 0))
            paired.grabber.answer(DONE_TITLE, "Return", timeout=30)
            self.assertEqual(paired.grabber.exit_status(), 0)
            names = ["shot%04d.bmp" % n for n in range(1, 9)]
            self.assertEqual(paired.written(self.target_dir), names)
            for name in names:
                rect = locate(load_bmp(os.path.join(self.target_dir, name)), self.dir.name)
                self.assertEqual(rect, (EDGE, EDGE, 320, 240), name)
            findings = [subject for subject, _ in paired.grabber.traced("pairing")]
            self.assertIn("reading the view", findings[findings.index("agrees") + 1:], findings)

    def test_answers_out_of_range_are_asked_again_and_a_negative_start_is_padded(self):
        with SequenceSession(self) as paired:
            paired.grabber.answer(QUESTION_TITLE, "Return")
            for occurrence, seconds in enumerate(["0", "30000", "1"], start=1):
                paired.answer(RECORD_TITLE, seconds, occurrence)
            paired.answer(NUMBER_TITLE, "x", 1)
            paired.answer(NUMBER_TITLE, "-3", 2)
            paired.answer(COUNT_TITLE, "2")
            paired.grabber.save_as(os.path.join(self.target_dir, "shot.bmp"))
            paired.control()
            paired.click_label(START_LABEL)
            paired.grabber.answer(DONE_TITLE, "Return", timeout=30)
            self.assertEqual(paired.grabber.exit_status(), 0)
            self.assertEqual([box[1] for box in paired.grabber.boxes()],
                             [QUESTION_TITLE] + [RECORD_TITLE] * 3 + [NUMBER_TITLE] * 2 + [COUNT_TITLE, DONE_TITLE])
            self.assertEqual(paired.written(self.target_dir), ["shot-0002.bmp", "shot-0003.bmp"])

    def test_stop_recording_during_the_countdown_ends_without_a_file(self):
        with SequenceSession(self) as paired:
            paired.prompts("2", "7", "5", os.path.join(self.target_dir, "shot.bmp"))
            paired.click_label(START_LABEL)
            paired.wait_countdown()
            paired.click_label(STOP_LABEL)
            self.assertEqual(paired.grabber.exit_status(), 0)
            self.assertEqual(paired.written(self.target_dir), [])
            self.assertNotIn(DONE_TITLE, [box[1] for box in paired.grabber.boxes()])

    def test_closing_the_record_control_before_the_start_ends_without_a_file(self):
        with SequenceSession(self) as paired:
            control = paired.prompts("2", "7", "5", os.path.join(self.target_dir, "shot.bmp"))
            paired.session.close_window(control)
            self.assertEqual(paired.grabber.exit_status(), 0)
            self.assertEqual(paired.written(self.target_dir), [])

    def test_cancel_in_an_input_box_ends_the_program(self):
        # The recording time is converted whatever was typed, so its Cancel is a run-time error.
        for answers, cancelled, status in [([], RECORD_TITLE, 1), (["2"], NUMBER_TITLE, 0),
                                           (["2", "7"], COUNT_TITLE, 0)]:
            with self.subTest(cancelled=cancelled), SequenceSession(self) as paired:
                paired.grabber.answer(QUESTION_TITLE, "Return")
                for title, text in zip([RECORD_TITLE, NUMBER_TITLE], answers):
                    paired.answer(title, text)
                paired.cancel(cancelled)
                self.assertEqual(paired.grabber.exit_status(), status)
                self.assertEqual(paired.grabber.boxes()[-1][1], cancelled, "no box after the cancelled one")
                self.assertNotIn("Save", " ".join(paired.grabber.shown_titles()))

    def test_a_single_bitmap_ends_the_program_before_the_save_dialog(self):
        with SequenceSession(self) as paired:
            paired.grabber.answer(QUESTION_TITLE, "Return")
            paired.answer(RECORD_TITLE, "2")
            paired.answer(NUMBER_TITLE, "7")
            paired.answer(COUNT_TITLE, "1")
            self.assertEqual(paired.grabber.exit_status(), 1)
            self.assertIn("interval", paired.grabber.process.stderr_text())


class DiskFull(unittest.TestCase):
    """Sequences written to a small tmpfs that the test mounts (which needs the right to mount)."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.small = os.path.join(self.dir.name, "small")
        os.mkdir(self.small)

    def mount(self, kib):
        mounted = shutil.which("mount") and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=%dk" % kib, "tmpfs", self.small], capture_output=True).returncode == 0
        if not mounted:
            skip_or_fail_in_ci(self, "cannot mount a %d KiB tmpfs here (needs root or CAP_SYS_ADMIN)" % kib)
        self.addCleanup(subprocess.run, ["umount", self.small], check=False, capture_output=True)

    def record_into_small_disk(self, paired):
        paired.prompts("2", "7", "5", os.path.join(self.small, "shot.bmp"))
        paired.click_label(START_LABEL)
        paired.grabber.wait_box(FULL_TITLE, timeout=30)

    def assert_whole(self, names):
        sizes = {(image.width, image.height) for image in (load_bmp(os.path.join(self.small, name)) for name in names)}
        self.assertEqual(len(sizes), 1, "every bitmap whole, of the viewport's size: %r" % sizes)

    def test_too_little_space_before_a_write_saves_nothing_and_offers_start_again(self):
        self.mount(512)
        # Leave less than the grabber's minimum free: about 200 KiB of the 512.
        with open(os.path.join(self.small, "filler"), "wb") as filler:
            filler.write(b"\0" * (300 * 1024))
        with SequenceSession(self) as paired:
            self.record_into_small_disk(paired)
            self.assertTrue(paired.start_label_shown(), "Start Recording shown again")
            paired.grabber.answer(FULL_TITLE, "Return")
            self.assertEqual(paired.grabber.exit_status(), 0)
            self.assertEqual(paired.grabber.boxes()[-1], ("msgbox", FULL_TITLE, FULL_TEXT))
            self.assertEqual(paired.written(self.small), ["filler"], "no partial file")

    def test_too_little_space_after_a_write_keeps_what_was_written(self):
        self.mount(512)
        with SequenceSession(self) as paired:
            self.record_into_small_disk(paired)
            paired.grabber.answer(FULL_TITLE, "Return")
            self.assertEqual(paired.grabber.exit_status(), 0)
            self.assertEqual(paired.grabber.boxes()[-1], ("msgbox", FULL_TITLE, FULL_TEXT))
            # The first save leaves some 270 KiB, less than a save needs, so the run ends before
            # the second; the file is whole.
            self.assertEqual(paired.written(self.small), ["shot0007.bmp"])
            self.assert_whole(["shot0007.bmp"])

    def test_a_disk_with_room_for_the_run_and_one_with_room_for_half(self):
        # Ten bitmaps of some 250 KiB over four seconds: about 2.5 MiB at some 0.7 MiB a second, so
        # the run needs five seconds more of room at its end to go on: 6 MiB and more.
        for kib, completes in ((8192, True), (1536, False)):
            with self.subTest(tmpfs_kib=kib):
                self.mount(kib)
                with SequenceSession(self) as paired:
                    paired.prompts("4", "1", "10", os.path.join(self.small, "shot.bmp"))
                    paired.click_label(START_LABEL)
                    title = DONE_TITLE if completes else FULL_TITLE
                    paired.grabber.answer(title, "Return", timeout=40)
                    self.assertEqual(paired.grabber.exit_status(), 0)
                    names = paired.written(self.small)
                    print("\n%d KiB: %s, %d bitmaps" % (kib, "completed" if completes else "disk full", len(names)))
                    if completes:
                        self.assertEqual(paired.grabber.boxes()[-1], ("msgbox", DONE_TITLE, "10 Bitmap(s) Written"))
                        self.assertEqual(len(names), 10)
                    else:
                        self.assertEqual(paired.grabber.boxes()[-1], ("msgbox", FULL_TITLE, FULL_TEXT))
                        # Not after the first bitmap, as a rate over its first milliseconds said.
                        self.assertTrue(2 <= len(names) < 10, names)
                    self.assertEqual(names, ["shot%04d.bmp" % n for n in range(1, len(names) + 1)])
                    self.assert_whole(names)
                subprocess.run(["umount", self.small], check=False, capture_output=True)


if __name__ == "__main__":
    unittest.main()
