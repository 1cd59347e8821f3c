#!/usr/bin/env python3
"""Screenshots of the pair for the README: the player showing a sample movie, and the grabber laid
over it asking its first question, on the given desktops (xfwm4 and openbox@2 by default).

    python3 tests/e2e/desktop_screenshots.py [--out docs] [DESKTOP ...]

Needs the built programs (TAVRIN_BIN_DIR, or build/bin) and the desktops' packages.
"""

import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from grabber_driver import QUESTION_TITLE, Grabber  # noqa: E402
from movies import make_movie  # noqa: E402
from player_driver import Player  # noqa: E402
from xharness import XSession, wait_until  # noqa: E402

_REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def shoot(desktop, out_dir, work_dir):
    movie = make_movie(os.path.join(work_dir, "clip.mov"), size="320x240", fps=25, seconds=2)
    name = re.sub(r"[^a-z0-9.]+", "-", desktop)
    with XSession(desktop) as session:
        os.environ.setdefault("TAVRIN_BIN_DIR", os.path.join(_REPO, "build", "bin"))
        player = Player(session, work_dir, [movie])
        player.wait_main_window("clip.mov - Tavrin Zelbo")
        wait_until(lambda: player.fit() is not None, 20, "the movie shown")
        session.activate(player.wid)
        player.keys("Right", "Right", "Right")
        player.wait_frame(3)
        written = [session.screenshot(os.path.join(out_dir, "%s-player.png" % name))]
        grabber = Grabber(session, ["clip.mov"], cwd=work_dir)
        box = grabber.wait_box(QUESTION_TITLE)
        wait_until(lambda: not session.own_pixels(box).is_uniform(), 20, "the question drawn")
        written.append(session.screenshot(os.path.join(out_dir, "%s-question.png" % name)))
        return written


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(_REPO, "docs"))
    parser.add_argument("desktops", nargs="*", default=["xfwm4", "openbox@2"])
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    for desktop in options.desktops:
        with tempfile.TemporaryDirectory() as work_dir:
            for path in shoot(desktop, options.out, work_dir):
                print(path)


if __name__ == "__main__":
    main()
