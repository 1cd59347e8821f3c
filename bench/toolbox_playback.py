#!/usr/bin/env python3
"""Plays the same generated 30 fps H.264 + AAC movie at 1280x720, 1920x1080 and 3840x2160 with the
player (tavrin), the toolbox's demo, ffplay and mpv (software output to X11, no sound device) on
one private Xvfb with openbox, each pinned to the same two cores, and prints a table per size: CPU
seconds for the playing, the peak resident memory, the time from start to the first frame on
screen and the frames dropped where the program says. Beside them the floor: FFmpeg decoding and
converting the same seconds on one thread, unpaced. Then the toolbox's step latencies at 720p in
groups of 250 frames and at 4K in groups of 30 and of 250.

    python3 bench/toolbox_playback.py [--seconds 20] [--cores 0,1] [--runs 3]

A benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from movies import TOOLBOX_SCALE_FLAGS, make_movie  # noqa: E402
from xharness import XSession, bin_path, wait_until_quietly  # noqa: E402

SIZES = ["1280x720", "1920x1080", "3840x2160"]
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def first_frame_seconds(session, started, scratch):
    """Seconds from start until the sample picture's border shows on screen."""
    shot = os.path.join(scratch, "screen.ppm")

    def picture_shown():
        session.grab().save_ppm(shot)
        return subprocess.run([bin_path("framecode"), "locate", shot], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    wait_until_quietly(picture_shown, 60)
    return time.monotonic() - started


def screen_for(movie):
    """A screen with room for the movie's picture, its bar and the frame around it: on a smaller
    one the window manager keeps the window within the screen and every player scales the
    picture down, which costs far more than showing it."""
    width, height = (int(v) for v in re.search(r"play-(\d+)x(\d+)", movie).groups())
    return dict(width=max(1600, width + 200), height=max(1000, height + 200))


def timed_run(argv, movie, seconds, cores, scratch):
    """A program that ends by itself after the seconds: its CPU seconds, peak RSS in MB, seconds
    to its first frame, its output."""
    times = os.path.join(scratch, "times.txt")
    with XSession(wm=True, **screen_for(movie)) as session:
        started = time.monotonic()
        player = session.spawn(["/usr/bin/time", "-f", "%U %S %M", "-o", times, "taskset", "-c", cores] + argv)
        first = first_frame_seconds(session, started, scratch)
        player.wait(timeout=seconds + 120)
    with open(times) as f:
        user, system, peak_kb = f.read().split()[-3:]
    return float(user) + float(system), int(peak_kb) / 1024, first, player.stdout_text(), player.stderr_text()


def proc_cpu_and_peak(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND
    with open("/proc/%d/status" % pid) as status:
        peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    return cpu, peak_kb / 1024


def tavrin_run(movie, seconds, cores, scratch):
    """The player opened on the movie and played with Space as a person does; it is measured
    from /proc after the seconds and then ended."""
    with XSession(wm=True, **screen_for(movie)) as session:
        started = time.monotonic()
        player = session.spawn(["taskset", "-c", cores, bin_path("tavrin"), movie])
        first = first_frame_seconds(session, started, scratch)
        window = session.wait_window(title_regex=re.escape(os.path.basename(movie)) + " - ", pid=player)
        session.key(window, "space")
        time.sleep(seconds)
        cpu, peak = proc_cpu_and_peak(player.pid)
        os.kill(player.pid, signal.SIGTERM)
        player.wait(timeout=30)
    return cpu, peak, first, None


def dropped(pattern, text):
    found = re.findall(pattern, text)
    return int(found[-1]) if found else 0


def median(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def players(movie, seconds, cores, scratch):
    """Each player's runner: () -> (CPU s, peak MB, first frame s, frames dropped or None)."""
    def demo():
        cpu, peak, first, out, _ = timed_run(
            [bin_path("toolbox-demo"), movie, "--play", "--quit-after", str(seconds), "--stats"], movie, seconds,
            cores, scratch)
        return cpu, peak, first, dropped(r"frames_dropped (\d+)", out)

    def ffplay():
        # ffplay's status line ends each update with a carriage return: "... fd=   3 aq= ..."
        cpu, peak, first, _, err = timed_run(["ffplay", "-autoexit", "-stats", "-t", str(seconds), movie], movie,
                                             seconds, cores, scratch)
        return cpu, peak, first, dropped(r"fd=\s*(\d+)", err)

    def mpv():
        # mpv's status line shows "Dropped: N" once it has dropped any.
        cpu, peak, first, _, err = timed_run(["mpv", "--no-config", "--vo=x11", "--ao=null",
                                              "--length=%g" % seconds, movie], movie, seconds, cores, scratch)
        return cpu, peak, first, dropped(r"Dropped:\s*(\d+)", err)

    return [("tavrin", lambda: tavrin_run(movie, seconds, cores, scratch)), ("toolbox demo", demo),
            ("ffplay", ffplay), ("mpv (--vo=x11)", mpv)]


def floor_cpu(movie, seconds, cores):
    """CPU seconds of FFmpeg decoding and converting the seconds to what the toolbox draws, on one
    thread and as fast as it goes."""
    times = tempfile.mktemp()
    subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", times, "taskset", "-c", cores, "ffmpeg", "-loglevel",
                    "error", "-threads", "1", "-t", str(seconds), "-i", movie, "-an", "-filter_threads", "1",
                    "-vf", "scale=flags=%s,format=bgra" % TOOLBOX_SCALE_FLAGS, "-f", "null", "-"], check=True)
    with open(times) as f:
        user, system = f.read().split()[-2:]
    os.unlink(times)
    return float(user) + float(system)


def fmt(value, pattern):
    return "?" if value is None else pattern % value


def playback_table(size, seconds, cores, runs, scratch):
    movie = make_movie(os.path.join(scratch, "play-%s.mov" % size), size=size, fps=30, seconds=seconds + 4,
                       codec="h264", extra=("--gop", "250", "--bframes", "2"))
    results = {}
    for _ in range(runs):
        for name, run in players(movie, seconds, cores, scratch):
            results.setdefault(name, []).append(run())
    mpv_cpu = median([r[0] for r in results["mpv (--vo=x11)"]])
    mpv_peak = median([r[1] for r in results["mpv (--vo=x11)"]])
    print("Playing %g s of %s 30 fps H.264 + AAC, pinned to cores %s of %d, median of %d runs each"
          % (seconds, size, cores, os.cpu_count(), runs))
    print()
    print("| player | CPU seconds | CPU vs mpv | peak RSS MB | RSS vs mpv | first frame on screen (s) | frames dropped |")
    print("|---|---|---|---|---|---|---|")
    for name, rows in results.items():
        cpu, peak, first, drops = (median([r[i] for r in rows]) for i in range(4))
        print("| %s | %.2f | %.2fx | %.0f | %.2fx | %.2f | %s |"
              % (name, cpu, cpu / mpv_cpu, peak, peak / mpv_peak, first, fmt(drops, "%d") if drops is not None
                 else "-"))
    print("| floor: FFmpeg decode + convert, one thread, unpaced | %.2f | | | | | |" % floor_cpu(movie, seconds, cores))
    print()


def step_table(size, gop, seconds, cores, scratch):
    movie = make_movie(os.path.join(scratch, "step-%s-%d.mov" % (size, gop)), size=size, fps=30, seconds=seconds,
                       codec="h264", extra=("--gop", str(gop), "--bframes", "2", "--no-audio"))
    step = subprocess.run(["taskset", "-c", cores, bin_path("bench-step"), movie, str(gop)], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, check=True)
    print("Step latency of the toolbox alone, %d s of %s in groups of %d frames with B-frames, pinned to cores %s,"
          % (seconds, size, gop, cores))
    print("each step after a pause of 150 ms (a person's pace); a frame lasts 33.3 ms:")
    print()
    print(step.stdout.rstrip())
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--runs", type=int, default=3, help="runs of each player; the tables show medians")
    parser.add_argument("--sizes", default=",".join(SIZES))
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="bench-")
    for size in args.sizes.split(","):
        playback_table(size, args.seconds, args.cores, args.runs, scratch)
    step_table("1280x720", 250, 60, args.cores, scratch)
    step_table("3840x2160", 30, 10, args.cores, scratch)
    step_table("3840x2160", 250, 20, args.cores, scratch)


if __name__ == "__main__":
    main()
