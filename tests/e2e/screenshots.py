#!/usr/bin/env python3
"""The screenshots of the README and of docs/, made from the real programs on private desktops.

    python3 tests/e2e/screenshots.py [--out docs] [--only NAME,...]

On openbox, with a 640x360 sample movie: the player showing it (player.png), the grabber laid
over it asking its first question (paired.png), the frame it then saved, converted from the BMP
(saved-frame.png), and the record control while a sequence is being written (recording.png).
On xfwm4 and on openbox at a scale of 2, with a 320x240 one: the player and the question
(xfwm4-player.png, xfwm4-question.png, openbox-2-player.png, openbox-2-question.png).
Each picture is the part of the screen that holds the windows shown, with a margin.

Needs the built programs (TAVRIN_BIN_DIR, or build/bin) and the desktops' packages.
"""

import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

_REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.environ.setdefault("TAVRIN_BIN_DIR", os.path.join(_REPO, "build", "bin"))

from grabber_driver import QUESTION_TITLE, SAVED_TITLE, SINGLE_TITLE, Grabber  # noqa: E402
from movies import make_movie  # noqa: E402
from player_driver import Player  # noqa: E402
from test_grabber_sequence import CONTROL_CAPTION, DONE_TITLE, START_LABEL, SequenceSession  # noqa: E402
from xharness import XSession, load_bmp, wait_until  # noqa: E402

MARGIN = 16
# The frame the player is stepped to before each picture: two seconds in at 25 frames a second.
SHOWN_FRAME = 50
# The sequence: 10 seconds, numbers from 1, 21 bitmaps (two a second); the picture is taken
# once a few of them are written and counted.
SEQUENCE_ANSWERS = ("10", "1", "21")
COUNTED_BEFORE_SHOT = 4
# Where the count of bitmaps written lies in the record control's client area at a scale of 1.
COUNT_LABEL = (264, 97, 85, 14)


def save_shot(session, path, windows=None, margin=MARGIN):
    """The part of the screen that holds the windows (every window shown by default), frames
    included, with a margin."""
    rects = [session.outer_rect(wid) for wid in windows or [wid for wid, _ in session.windows()]]
    left = max(min(x for x, _, _, _ in rects) - margin, 0)
    top = max(min(y for _, y, _, _ in rects) - margin, 0)
    right = min(max(x + w for x, _, w, _ in rects) + margin, session.width)
    bottom = min(max(y + h for _, y, _, h in rects) + margin, session.height)
    session.grab(left, top, right - left, bottom - top).save_png(path)
    return path


def show_movie(session, work_dir, movie, width, height):
    """The player on the movie, stepped to SHOWN_FRAME."""
    player = Player(session, work_dir, [movie])
    player.wait_main_window(os.path.basename(movie) + " - Tavrin Zelbo")
    player.wait_fitted(width, height)
    session.activate(player.wid)
    player.keys(*["Right"] * SHOWN_FRAME)
    player.wait_frame(SHOWN_FRAME)
    return player


class Recording(SequenceSession):
    """The sequence steps of the end-to-end tests, on this session's player and grabber."""

    def __init__(self, session, player, grabber):
        self.session, self.player, self.grabber = session, player, grabber


def single_frame(session, name, work_dir, out_dir):
    """The question over the player, then No, OK and the Save dialog: the frame shown, saved."""
    grabber = Grabber(session, [name], cwd=work_dir)
    session.wait_painted(grabber.wait_box(QUESTION_TITLE), "the question")
    written = [save_shot(session, os.path.join(out_dir, "paired.png"))]
    grabber.answer(QUESTION_TITLE, "Escape")
    grabber.answer(SINGLE_TITLE, "Return")
    bitmap = os.path.join(work_dir, "frame.bmp")
    grabber.save_as(bitmap)
    grabber.answer(SAVED_TITLE, "Return")
    if grabber.exit_status() != 0:
        raise RuntimeError("the single-frame extraction failed: " + grabber.process.stderr_text())
    saved = os.path.join(out_dir, "saved-frame.png")
    load_bmp(bitmap).save_png(saved)
    return written + [saved]


def sequence(session, player, name, work_dir, out_dir):
    """Yes, the answers, shot.bmp, Start Recording, Play when told; the picture is taken while
    the record control counts the bitmaps."""
    folder = os.path.join(work_dir, "sequence")
    os.mkdir(folder)
    recording = Recording(session, player, Grabber(session, [name], cwd=work_dir))
    control = recording.prompts(*SEQUENCE_ANSWERS, os.path.join(folder, "shot.bmp"))
    session.wait_painted(control, "the record control")
    before = session.grab_in(control, *recording.scaled(COUNT_LABEL))
    recording.click_label(START_LABEL)
    recording.press_play_when_told()
    recording.grabber.wait_caption(CONTROL_CAPTION, "%d Bmps written" % COUNTED_BEFORE_SHOT)
    wait_until(lambda: session.grab_in(control, *recording.scaled(COUNT_LABEL)) != before, 10,
               "the record control counting the bitmaps")
    # The manager puts the record control in a corner of the screen, far from the player: the
    # picture is of the window alone.
    shot = save_shot(session, os.path.join(out_dir, "recording.png"), [control], margin=0)
    recording.grabber.answer(DONE_TITLE, "Return", timeout=30)
    if recording.grabber.exit_status() != 0:
        raise RuntimeError("the sequence failed: " + recording.grabber.process.stderr_text())
    return [shot]


def shoot_use(out_dir, work_dir):
    movie = make_movie(os.path.join(work_dir, "sample.mov"), size="640x360", fps=25, seconds=30)
    with XSession("openbox") as session:
        player = show_movie(session, work_dir, movie, 640, 360)
        written = [save_shot(session, os.path.join(out_dir, "player.png"))]
        written += single_frame(session, "sample.mov", work_dir, out_dir)
        written += sequence(session, player, "sample.mov", work_dir, out_dir)
        return written


def shoot_desktop(desktop, out_dir, work_dir):
    movie = make_movie(os.path.join(work_dir, "clip.mov"), size="320x240", fps=25, seconds=4)
    name = re.sub(r"[^a-z0-9.]+", "-", desktop)
    with XSession(desktop) as session:
        show_movie(session, work_dir, movie, 320, 240)
        written = [save_shot(session, os.path.join(out_dir, "%s-player.png" % name))]
        grabber = Grabber(session, ["clip.mov"], cwd=work_dir)
        session.wait_painted(grabber.wait_box(QUESTION_TITLE), "the question")
        written.append(save_shot(session, os.path.join(out_dir, "%s-question.png" % name)))
        return written


SETS = {
    "use": shoot_use,
    "xfwm4": lambda out_dir, work_dir: shoot_desktop("xfwm4", out_dir, work_dir),
    "openbox@2": lambda out_dir, work_dir: shoot_desktop("openbox@2", out_dir, work_dir),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(_REPO, "docs"))
    parser.add_argument("--only", help="some of the sets, comma-separated: %s" % ", ".join(SETS))
    options = parser.parse_args()
    chosen = options.only.split(",") if options.only else list(SETS)
    unknown = [name for name in chosen if name not in SETS]
    if unknown:
        parser.error("no set named %s" % ", ".join(unknown))
    os.makedirs(options.out, exist_ok=True)
    for name in chosen:
        with tempfile.TemporaryDirectory() as work_dir:
            for path in SETS[name](options.out, work_dir):
                print(path)


if __name__ == "__main__":
    main()
