#!/usr/bin/env python3
"""The grabber's sequence loop at 1920x1080 while the player plays a 1920x1080 movie on the same
two cores: what a machine with two cores does when someone records a full-HD movie.

Two measurements, each at each marker rate (30 and 60 a second by default) for 10 s:

- bench-capture's loop held to the markers, copying the player's picture as it plays: markers
  missed (a frame that was already due when the previous one had finished) and how late the
  captures came after their markers;
- the real grabber, Pellox, paired with the player and driven through its dialogs as a person
  would (Yes, the recording time, starting number 1, the number of bitmaps, the Save dialog,
  Start Recording), with Play pressed in the player as the countdown starts. Its markers are
  reckoned from the bitmaps' modification times (the recording base is the whole second in which
  the first one was written, as the grabber takes it): a marker counts as missed when the bitmap
  before it was written after it, which is when the grabber shows its warning line; lateness is
  how long after its marker each bitmap's file was complete, the capture and the save included.

The player, the grabber and bench-capture are pinned to the same cores; the X server is not
(--pin-server pins it too, as on a real two-core machine). With --before DIR the grabber and
bench-capture of an earlier build (DIR holds its bench-capture and pellox) run in turn with this
build's, so that both come from the same minutes of a noisy machine.

    python3 bench/sequence_with_player.py [--cores 0,1] [--rates 30,60] [--seconds 10]
                                          [--before DIR [--before-last]] [--pin-server] [--figures FILE]

--figures writes the markers this build's loops missed as JSON, for bench/all.py's summary.

A benchmark, not a test: it asserts nothing.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from grabber_driver import QUESTION_TITLE, Grabber  # noqa: E402
from movies import make_movie  # noqa: E402
from player_driver import Player  # noqa: E402
from test_grabber_sequence import (CONTROL_CAPTION, COUNT_TITLE, DONE_TITLE, NUMBER_TITLE,  # noqa: E402
                                   RECORD_TITLE, START_LABEL)
from xharness import XSession, bin_path, wait_until  # noqa: E402

WIDTH, HEIGHT = 1920, 1080
MOVIE_FPS = 30
# The countdown (5 s), the recording and some slack: the movie is still playing at the last marker.
MOVIE_SECONDS = 24


def pin(pid, cores):
    """Pins every thread of the process, and the threads it makes later, to the cores."""
    subprocess.run(["taskset", "-a", "-p", "-c", cores, str(pid)], check=True, stdout=subprocess.DEVNULL)


def settle():
    """Waits until the kernel has written out what earlier runs left in the page cache. A run at
    60 markers a second leaves some 3.7 GB behind, more than the disk takes in 10 s; without the
    wait the next run shares the disk and the memory with that writeback, and whichever build runs
    second comes out far worse."""
    os.sync()


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(fraction * len(values)))] if values else 0.0


class Stage:
    """A private X server large enough for the paired windows, the movie, and a player playing it."""

    def __init__(self, work_dir, cores, pin_server):
        self.work_dir = work_dir
        self.cores = cores
        self.movie = os.path.join(work_dir, "run.mov")
        make_movie(self.movie, size="%dx%d" % (WIDTH, HEIGHT), fps=MOVIE_FPS, seconds=MOVIE_SECONDS)
        self.session = XSession(width=2560, height=1600)
        self.pin_server = pin_server
        self.player = None

    def __enter__(self):
        self.session.__enter__()
        if self.pin_server:
            pin(self.session.server_process.pid, self.cores)
        return self

    def __exit__(self, *exc):
        self.session.__exit__(*exc)

    def start_player(self):
        """A player on the movie's first frame, fitted to it; any earlier one is ended first."""
        if self.player is not None:
            self.player.process.kill()
            self.session.wait_gone(self.player.wid)
        self.player = Player(self.session, self.work_dir, [self.movie])
        pin(self.player.process.pid, self.cores)
        self.player.wait_main_window("run.mov - Tavrin Zelbo")
        self.player.wait_fitted(WIDTH, HEIGHT)
        return self.player

    def picture_on_screen(self):
        x, y, _, _ = self.player.client()
        px, py, pw, ph = self.player.locate_picture()
        return x + px, y + py, pw, ph


def capture_loop(stage, bin_dir, fps, seconds):
    """bench-capture held to the markers while the player plays: (missed, late median, late p99)."""
    stage.start_player()
    rect = stage.picture_on_screen()
    folder = tempfile.mkdtemp(dir=stage.work_dir, prefix="loop-")
    settle()
    stage.player.keys("space")
    out = subprocess.run(["taskset", "-c", stage.cores, os.path.join(bin_dir, "bench-capture"), "rate",
                          str(stage.session.root), str(fps), str(seconds), folder] + [str(v) for v in rect],
                         env=stage.session.env, check=True, stdout=subprocess.PIPE, text=True).stdout
    shutil.rmtree(folder, ignore_errors=True)
    figures = dict(re.findall(r"(\w+) ([\d.]+)", out))
    return int(figures["missed"]), float(figures["late_median_ms"]), float(figures["late_p99_ms"])


class GrabberOf(Grabber):
    """The driver's grabber, started from the program of the build named."""

    def __init__(self, session, program, args, cwd):
        self.session = session
        self.process = session.spawn([program] + list(args), cwd=cwd, env_extra={"FORMS_TRACE": "1"})


class GrabberRun:
    """Pellox recording count bitmaps over seconds from the playing movie."""

    def __init__(self, stage, bin_dir, fps, seconds):
        self.stage = stage
        self.session = stage.session
        self.seconds = seconds
        self.count = int(round(fps * seconds)) + 1
        self.target = tempfile.mkdtemp(dir=stage.work_dir, prefix="shots-")
        stage.start_player()
        self.grabber = GrabberOf(self.session, os.path.join(bin_dir, "pellox"), ["run.mov"], stage.work_dir)
        pin(self.grabber.process.pid, stage.cores)
        settle()

    def shown(self, title):
        return sum(1 for box in self.grabber.boxes() if box[1] == title)

    def answer(self, title, text=None):
        wait_until(lambda: self.shown(title) >= 1, 30, "box %r not shown" % title)
        box = self.grabber.wait_box(title)
        self.session.activate(box)
        if text:
            self.session.type_text(box, text)
        self.session.key(box, "Return")

    def record(self):
        """Runs the sequence; returns (markers missed, bitmaps, late median, p99, max ms, CPU ms/bitmap)."""
        self.answer(QUESTION_TITLE)
        self.answer(RECORD_TITLE, str(self.seconds))
        self.answer(NUMBER_TITLE, "1")
        self.answer(COUNT_TITLE, str(self.count))
        self.grabber.save_as(os.path.join(self.target, "shot.bmp"))
        control = self.session.wait_window(title=CONTROL_CAPTION, pid=self.grabber.process)
        self.session.wm_barrier()
        x, y, width, height = (int(v * self.session.desktop.effective_scale) for v in START_LABEL)
        self.session.click_in(control, x + width // 2, y + height // 2)
        # Play from the countdown's start: the movie is playing well before the first marker.
        self.stage.player.keys("space")
        cpu_before = cpu_seconds(self.grabber.process.pid)
        self.answer(DONE_TITLE)
        cpu = cpu_seconds(self.grabber.process.pid) - cpu_before
        self.grabber.exit_status()
        result = self.reckon() + (1000 * cpu / self.count,)
        shutil.rmtree(self.target, ignore_errors=True)
        return result

    def reckon(self):
        names = sorted(os.listdir(self.target))
        times = [os.stat(os.path.join(self.target, name)).st_mtime_ns / 1e9 for name in names]
        base = int(times[0])
        interval = self.seconds / (self.count - 1)
        due = [base + k * interval for k in range(len(times))]
        missed = [k + 1 for k in range(1, len(times)) if times[k - 1] > due[k]]
        late = [1000 * (written - marker) for written, marker in zip(times[1:], due[1:])]
        return missed, len(names), percentile(late, 0.5), percentile(late, 0.99), max(late)


def cpu_seconds(pid):
    """CPU seconds of all the process's threads so far, from the scheduler's nanoseconds."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as schedstat:
                total += int(schedstat.read().split()[0])
        except FileNotFoundError:
            pass
    return total / 1e9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--rates", default="30,60")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--before", help="a folder with an earlier build's bench-capture and pellox")
    parser.add_argument("--before-last", action="store_true",
                        help="run the earlier build after this one, to see whether the order matters")
    parser.add_argument("--pin-server", action="store_true")
    parser.add_argument("--figures", help="a file for the markers this build's loops missed, as JSON")
    args = parser.parse_args()
    builds = [("this build", os.path.dirname(bin_path("pellox")))]
    if args.before:
        builds.insert(len(builds) if args.before_last else 0, ("before", os.path.abspath(args.before)))
    rates = [int(rate) for rate in args.rates.split(",")]
    loop_rows, grabber_rows = [], []
    with tempfile.TemporaryDirectory(prefix="bench-seq-player-") as work_dir, \
            Stage(work_dir, args.cores, args.pin_server) as stage:
        for fps in rates:
            for name, bin_dir in builds:
                loop_rows.append((name, fps) + capture_loop(stage, bin_dir, fps, args.seconds))
            for name, bin_dir in builds:
                grabber_rows.append((name, fps) + GrabberRun(stage, bin_dir, fps, args.seconds).record())
    print("1920x1080 while the player plays a 1920x1080 %d fps movie; player, grabber and bench-capture pinned "
          "to cores %s of %d%s; %d s at each rate" % (MOVIE_FPS, args.cores, os.cpu_count(),
                                                       ", the X server too" if args.pin_server else "",
                                                       args.seconds))
    print()
    print("| loop | build | markers a second | markers missed | capture lateness median / p99 ms |")
    print("|---|---|---|---|---|")
    for name, fps, missed, median, p99 in loop_rows:
        print("| bench-capture | %s | %d | %d of %d | %.2f / %.2f |" % (name, fps, missed, fps * args.seconds, median,
                                                                     p99))
    print()
    print("| loop | build | markers a second | markers missed | bitmaps written | file complete after its marker "
          "median / p99 / max ms | grabber CPU ms a bitmap |")
    print("|---|---|---|---|---|---|---|")
    for name, fps, missed, written, median, p99, largest, cpu in grabber_rows:
        # Which bitmaps' markers were missed, the first few: a miss at the start (the first frame
        # sets up the capture's buffers) tells another story than misses all along.
        which = " (bitmap %s)" % ", ".join(str(k) for k in missed[:6]) + (" ..." if len(missed) > 6 else "")
        print("| pellox | %s | %d | %d of %d%s | %d | %.1f / %.1f / %.1f | %.1f |" % (
            name, fps, len(missed), written - 1, which if missed else "", written, median, p99, largest, cpu))
    if args.figures:
        with open(args.figures, "w") as f:
            json.dump(dict(size="%dx%d" % (WIDTH, HEIGHT),
                           capture=[dict(rate=fps, missed=missed, markers=fps * args.seconds)
                                    for name, fps, missed, _, _ in loop_rows if name == "this build"],
                           grabber=[dict(rate=fps, missed=missed, markers=written - 1)
                                    for name, fps, missed, written, _, _, _, _ in grabber_rows
                                    if name == "this build"]), f)


if __name__ == "__main__":
    main()
