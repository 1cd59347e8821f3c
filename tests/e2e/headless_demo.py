#!/usr/bin/env python3
"""The main job on a machine without a display: the player shows the sample movie on a private
Xvfb with openbox, a scripted user steps it to a frame and runs the grabber's single-frame
extraction. Leaves the BMP and a screenshot of the paired windows.

    python3 tests/e2e/headless_demo.py MOVIE OUT_DIR
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from grabber_driver import QUESTION_TITLE, SAVED_TITLE, SINGLE_TITLE, Grabber  # noqa: E402
from player_driver import Player  # noqa: E402
from xharness import XSession  # noqa: E402

FRAME = 25
# A box is mapped a moment before the toolkit has painted it; screenshots wait that long.
PAINT_SECONDS = 1.0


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
        grabber.wait_box(QUESTION_TITLE)
        time.sleep(PAINT_SECONDS)
        session.screenshot(os.path.join(out_dir, "paired.png"))
        grabber.answer(QUESTION_TITLE, "Escape")
        grabber.answer(SINGLE_TITLE, "Return")
        grabber.save_as(target)
        grabber.wait_box(SAVED_TITLE)
        time.sleep(PAINT_SECONDS)
        session.screenshot(os.path.join(out_dir, "screenshot.png"))
        grabber.answer(SAVED_TITLE, "Return")
        status = grabber.exit_status()
    print("run: the player showed %s, the grabber saved frame %d as %s (status %d); screenshots in %s"
          % (name, FRAME, target, status, out_dir))
    return status


if __name__ == "__main__":
    sys.exit(main())
