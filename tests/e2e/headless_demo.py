#!/usr/bin/env python3
"""The main job on a machine without a display: the player shows the sample movie on a private
Xvfb with openbox, a scripted user steps it to a frame and runs the grabber's single-frame
extraction, then a short sequence (2 seconds, 5 bitmaps) while the movie plays. Leaves the BMPs
and screenshots of the paired windows.

    python3 tests/e2e/headless_demo.py MOVIE OUT_DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from grabber_driver import QUESTION_TITLE, SAVED_TITLE, SINGLE_TITLE, Grabber  # noqa: E402
from player_driver import Player  # noqa: E402
from test_grabber_sequence import DONE_TITLE, START_LABEL, SequenceSession  # noqa: E402
from xharness import XSession  # noqa: E402

FRAME = 25


class Recording(SequenceSession):
    """The sequence steps of the end-to-end tests, on this session's player and grabber."""

    def __init__(self, session, player, grabber):
        self.session, self.player, self.grabber = session, player, grabber


def record_sequence(session, player, name, out_dir):
    """Yes, 2 seconds, numbers from 1, 5 bitmaps into out_dir/shot0001.bmp ...; Play when told."""
    recording = Recording(session, player, Grabber(session, [name], cwd=out_dir))
    recording.prompts("2", "1", "5", os.path.join(out_dir, "shot.bmp"))
    recording.click_label(START_LABEL)
    recording.press_play_when_told()
    session.wait_painted(recording.grabber.wait_box(DONE_TITLE, timeout=30), "the last box")
    session.screenshot(os.path.join(out_dir, "sequence.png"))
    recording.grabber.answer(DONE_TITLE, "Return")
    return recording.grabber.exit_status()


def main():
    movie, out_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    name = os.path.basename(movie)
    target = os.path.join(out_dir, "single.bmp")
    with XSession(wm=True) as session:
        player = Player(session, out_dir, [movie])
        player.wait_main_window(name + " - Tavrin Zelbo")
        session.activate(player.wid)
        for _ in range(FRAME):
            player.keys("Right")
        player.wait_frame(FRAME)
        grabber = Grabber(session, [name], cwd=out_dir)
        session.wait_painted(grabber.wait_box(QUESTION_TITLE), "the question")
        session.screenshot(os.path.join(out_dir, "paired.png"))
        grabber.answer(QUESTION_TITLE, "Escape")
        grabber.answer(SINGLE_TITLE, "Return")
        grabber.save_as(target)
        session.wait_painted(grabber.wait_box(SAVED_TITLE), "the saved box")
        session.screenshot(os.path.join(out_dir, "screenshot.png"))
        grabber.answer(SAVED_TITLE, "Return")
        status = grabber.exit_status()
        sequence_status = record_sequence(session, player, name, out_dir)
    print("run: the player showed %s, the grabber saved frame %d as %s (status %d) and a sequence "
          "shot0001.bmp to shot0005.bmp (status %d); screenshots in %s"
          % (name, FRAME, target, status, sequence_status, out_dir))
    return status or sequence_status


if __name__ == "__main__":
    sys.exit(main())
