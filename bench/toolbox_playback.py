#!/usr/bin/env python3
"""Plays the same 1280x720 30 fps H.264 + AAC movie with the toolbox demo and with ffplay on one
private Xvfb, pinned to two cores, and prints a table: CPU seconds for 20 s of playback, time
from start to the first frame on screen, frames dropped. Then the toolbox's step latencies.

    python3 bench/toolbox_playback.py [--seconds 20] [--cores 0,1]

A benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from movies import make_movie  # noqa: E402
from xharness import XSession, bin_path, wait_until_quietly  # noqa: E402


def first_frame_seconds(session, started, scratch):
    """Seconds from start until the sample picture's border shows on screen."""
    shot = os.path.join(scratch, "screen.ppm")

    def picture_shown():
        session.grab().save_ppm(shot)
        return subprocess.run([bin_path("framecode"), "locate", shot], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    wait_until_quietly(picture_shown, 30)
    return time.monotonic() - started


def run_player(argv, seconds, cores, scratch):
    """CPU seconds of the player process alone, seconds to its first frame, its output."""
    times = os.path.join(scratch, "times.txt")
    with XSession(wm=True, width=1600, height=1000) as session:
        started = time.monotonic()
        player = session.spawn(["/usr/bin/time", "-f", "%U %S", "-o", times, "taskset", "-c", cores] + argv)
        first = first_frame_seconds(session, started, scratch)
        player.wait(timeout=seconds + 30)
    with open(times) as f:
        user, system = (float(v) for v in f.read().split()[-2:])
    return user + system, first, player.stdout_text(), player.stderr_text()


def ffplay_dropped(stderr):
    # ffplay's status line ends each update with a carriage return: "... fd=   3 aq= ..."
    drops = re.findall(r"fd=\s*(\d+)", stderr)
    return int(drops[-1]) if drops else None


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--runs", type=int, default=3, help="runs of each player; the table shows medians")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="bench-")
    movie = make_movie(os.path.join(scratch, "hd.mov"), size="1280x720", fps=30, seconds=args.seconds + 2,
                       codec="h264", extra=("--gop", "250", "--bframes", "2"))

    demo_runs, ff_runs = [], []
    for _ in range(args.runs):
        cpu, first, out, _ = run_player(
            [bin_path("toolbox-demo"), movie, "--play", "--quit-after", str(args.seconds), "--stats"],
            args.seconds, args.cores, scratch)
        demo_runs.append((cpu, first, int(re.search(r"frames_dropped (\d+)", out).group(1))))
        cpu, first, _, err = run_player(
            ["ffplay", "-autoexit", "-stats", "-t", str(args.seconds), movie], args.seconds, args.cores, scratch)
        ff_runs.append((cpu, first, ffplay_dropped(err)))
    demo_cpu, demo_first, demo_dropped = (median([run[i] for run in demo_runs]) for i in range(3))
    ff_cpu, ff_first, dropped = (median([run[i] for run in ff_runs if run[i] is not None] or [None])
                                 for i in range(3))

    print(f"Playback of {args.seconds:g} s of 1280x720 30 fps H.264 + AAC, pinned to cores {args.cores} "
          f"of {os.cpu_count()}, median of {args.runs} runs each")
    print()
    print("| player | CPU seconds | CPU share of ffplay | first frame on screen (s) | frames dropped |")
    print("|---|---|---|---|---|")
    print(f"| toolbox | {demo_cpu:.2f} | {demo_cpu / ff_cpu:.0%} | {demo_first:.2f} | {demo_dropped} |")
    print(f"| ffplay | {ff_cpu:.2f} | 100% | {ff_first:.2f} | {dropped if dropped is not None else '?'} |")
    print()
    long_gop = make_movie(os.path.join(scratch, "long-gop.mov"), size="1280x720", fps=30, seconds=60,
                          codec="h264", extra=("--gop", "250", "--bframes", "2", "--no-audio"))
    step = subprocess.run(["taskset", "-c", args.cores, bin_path("bench-step"), long_gop, "250"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    print("Step latency of the toolbox alone, 60 s of the same picture in groups of 250 frames with B-frames,")
    print("each step after a pause of 150 ms (a person's pace); a frame lasts 33.3 ms:")
    print()
    print(step.stdout.rstrip())


if __name__ == "__main__":
    main()
