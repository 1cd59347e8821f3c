#!/usr/bin/env python3
"""Plays two kinds of generated 30 fps H.264 + AAC movie at 1280x720, 1920x1080 and 3840x2160 with
the player (tavrin), the toolbox's demo, ffplay and mpv (software output to X11, no sound device)
on a private Xvfb with openbox that holds each player's whole window, each pinned to the same two
cores, and prints a table per kind and size: CPU seconds for the playing, against mpv's and against
the floor (FFmpeg decoding and converting the same seconds on one thread, unpaced), the peak
resident memory, the time from start to the first frame on screen and the frames dropped where the
program says. Every figure is the median of the runs with their lowest and highest beside it; a
ratio is taken within each run, so that a noisy spell falls on both sides of it.

The kinds: mkmovie's pictures (flat colours and a frame number, which H.264 squeezes to a megabit
or few a second), and ffmpeg's testsrc2 under moving grain at a camera's bit rate, which is what
decoding a movie off a phone or a camera costs. Then the toolbox's step latencies at 720p in groups
of 250 frames and at 4K in groups of 30 and of 250, with a summary of the steps back at 4K.

    python3 bench/toolbox_playback.py [--seconds 20] [--cores 0,1] [--runs 3] [--kinds mkmovie,camera]
                                      [--sizes 1280x720,...] [--figures FILE]

--figures writes the headline figures as JSON, for bench/all.py's summary. A benchmark, not a
test: it asserts nothing.
"""

import argparse
import json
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
# A camera's H.264 spends about a quarter of a bit on a pixel: some 16 Mbit/s at 1920x1080 and
# 62 Mbit/s at 3840x2160 and 30 fps, as phones and action cameras record.
CAMERA_BITS_PER_PIXEL = 0.25
# The picture's coloured border, as mkmovie paints it (pictures/FrameCode.h), so that the first
# frame of either kind is found on screen in the same way.
CAMERA_BORDER_PIXELS = 4
# What a window manager's frame, the player's menu and its controller bar add around the picture,
# with room to spare (at 3840x2160 the player's window with its frame is 3846x2220).
SCREEN_MARGIN = (360, 440)


def camera_movie(path, size, fps, seconds, gop=None):
    """testsrc2 under grain that changes every frame, x264 at a camera's bit rate with a keyframe a
    second (or every gop frames), and AAC sound; the picture carries mkmovie's coloured border."""
    width, height = (int(v) for v in size.split("x"))
    rate = int(CAMERA_BITS_PER_PIXEL * width * height * fps)
    b = CAMERA_BORDER_PIXELS
    border = ",".join("drawbox=x=%s:y=%s:w=%s:h=%s:color=%s:t=fill" % box for box in (
        (0, 0, "iw", b, "red"), (0, "ih-%d" % b, "iw", b, "blue"),
        (0, b, b, "ih-%d" % (2 * b), "lime"), ("iw-%d" % b, b, b, "ih-%d" % (2 * b), "yellow")))
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d,noise=alls=20:allf=t,%s" % (size, fps, border),
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds),
                    "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-maxrate", str(rate), "-bufsize", str(rate),
                    "-g", str(gop or fps), "-keyint_min", str(gop or fps), "-sc_threshold", "0", "-bf", "2",
                    "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-b:a", "128k", "-ac", "2", path], check=True)
    return path


# Each kind of movie: its name, how the tables describe it, and how it is made.
KINDS = {
    "mkmovie": ("mkmovie's pictures (flat colours and a frame number)",
                lambda path, size, seconds: make_movie(path, size=size, fps=30, seconds=seconds, codec="h264",
                                                       extra=("--gop", "250", "--bframes", "2"))),
    "camera": ("testsrc2 under moving grain at a camera's bit rate (%.2f bit a pixel, a keyframe a second)"
               % CAMERA_BITS_PER_PIXEL,
               lambda path, size, seconds: camera_movie(path, size, 30, seconds)),
}


def movie_size(size):
    return tuple(int(v) for v in size.split("x"))


def screen_for(size):
    """A screen that holds the player's whole window with the picture at its own size: on a smaller
    one the window manager keeps the window within the screen and every player scales the picture
    down, which costs far more than showing it."""
    width, height = movie_size(size)
    return dict(width=width + SCREEN_MARGIN[0], height=height + SCREEN_MARGIN[1])


def first_frame(session, started, scratch):
    """Seconds from start until the picture's border shows on screen, and the size it shows at;
    (None, None) when it never shows."""
    shot = os.path.join(scratch, "screen.ppm")
    found = []

    def picture_shown():
        session.grab().save_ppm(shot)
        located = subprocess.run([bin_path("framecode"), "locate", shot], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        if located.returncode == 0:
            found.append(tuple(int(v) for v in located.stdout.split()[2:4]))
        return bool(found)

    if not wait_until_quietly(picture_shown, 60):
        return None, None
    return time.monotonic() - started, found[0]


def timed_run(argv, size, seconds, cores, scratch):
    """A program that ends by itself after the seconds: its CPU seconds, peak RSS in MB, seconds
    to its first frame, the size it showed the picture at, its output."""
    times = os.path.join(scratch, "times.txt")
    with XSession(wm=True, **screen_for(size)) as session:
        started = time.monotonic()
        player = session.spawn(["/usr/bin/time", "-f", "%U %S %M", "-o", times, "taskset", "-c", cores] + argv)
        first, shown = first_frame(session, started, scratch)
        player.wait(timeout=seconds + 120)
    with open(times) as f:
        user, system, peak_kb = f.read().split()[-3:]
    return float(user) + float(system), int(peak_kb) / 1024, first, shown, player.stdout_text(), player.stderr_text()


def proc_cpu_and_peak(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND
    with open("/proc/%d/status" % pid) as status:
        peak_kb = next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))
    return cpu, peak_kb / 1024


def tavrin_run(movie, size, seconds, cores, scratch):
    """The player opened on the movie and played with Space as a person does; it is measured
    from /proc after the seconds and then ended. It does not count the frames it drops."""
    with XSession(wm=True, **screen_for(size)) as session:
        started = time.monotonic()
        player = session.spawn(["taskset", "-c", cores, bin_path("tavrin"), movie])
        first, shown = first_frame(session, started, scratch)
        window = session.wait_window(title_regex=re.escape(os.path.basename(movie)) + " - ", pid=player)
        session.key(window, "space")
        time.sleep(seconds)
        cpu, peak = proc_cpu_and_peak(player.pid)
        os.kill(player.pid, signal.SIGTERM)
        player.wait(timeout=30)
    return cpu, peak, first, shown, None


def dropped(pattern, text):
    found = re.findall(pattern, text)
    return int(found[-1]) if found else 0


def players(movie, size, seconds, cores, scratch):
    """Each player's runner: () -> (CPU s, peak MB, first frame s, size shown, frames dropped or None)."""
    def demo():
        cpu, peak, first, shown, out, _ = timed_run(
            [bin_path("toolbox-demo"), movie, "--play", "--quit-after", str(seconds), "--stats"], size, seconds,
            cores, scratch)
        return cpu, peak, first, shown, dropped(r"frames_dropped (\d+)", out)

    def ffplay():
        # ffplay's status line ends each update with a carriage return: "... fd=   3 aq= ..."
        cpu, peak, first, shown, _, err = timed_run(["ffplay", "-autoexit", "-stats", "-t", str(seconds), movie],
                                                    size, seconds, cores, scratch)
        return cpu, peak, first, shown, dropped(r"fd=\s*(\d+)", err)

    def mpv():
        # mpv's status line shows "Dropped: N" once it has dropped any.
        cpu, peak, first, shown, _, err = timed_run(["mpv", "--no-config", "--vo=x11", "--ao=null",
                                                     "--length=%g" % seconds, movie], size, seconds, cores, scratch)
        return cpu, peak, first, shown, dropped(r"Dropped:\s*(\d+)", err)

    return [("tavrin", lambda: tavrin_run(movie, size, seconds, cores, scratch)), ("toolbox demo", demo),
            ("ffplay", ffplay), ("mpv (--vo=x11)", mpv)]


MPV = "mpv (--vo=x11)"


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


def median(values):
    values = sorted(v for v in values if v is not None)
    return values[len(values) // 2] if values else None


def spread(values):
    """(median, lowest, highest) of the values that are there, or None."""
    values = [v for v in values if v is not None]
    return (median(values), min(values), max(values)) if values else None


def fmt(figures, pattern, suffix=""):
    """"median (lowest-highest)", or the one figure of a single run."""
    if figures is None:
        return "?"
    middle, low, high = figures
    if len(set((pattern % low, pattern % high))) == 1:
        return pattern % middle + suffix
    return "%s%s (%s-%s)" % (pattern % middle, suffix, pattern % low, pattern % high)


def bitrate_mbit(movie):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "format=bit_rate",
                          "-of", "csv=p=0", movie], stdout=subprocess.PIPE, text=True, check=True).stdout
    return int(out.strip()) / 1e6


def playback_table(kind, size, seconds, cores, runs, scratch):
    """Prints the table of one kind and size; returns its figures for the summary."""
    description, make = KINDS[kind]
    movie = make(os.path.join(scratch, "play-%s-%s.mov" % (kind, size)), size, seconds + 4)
    results, floors = {}, []
    for _ in range(runs):
        # Each player in turn and the floor after them, so that a noisy spell of the machine falls on
        # one run of all of them.
        for name, run in players(movie, size, seconds, cores, scratch):
            results.setdefault(name, []).append(run())
        floors.append(floor_cpu(movie, seconds, cores))
    mpv = results[MPV]
    screen = screen_for(size)
    print("Playing %g s of %s 30 fps H.264 + AAC, %s, %.1f Mbit/s; on a %dx%d screen, pinned to cores %s of %d; "
          "%s"
          % (seconds, size, description, bitrate_mbit(movie), screen["width"], screen["height"], cores,
             os.cpu_count(), "median of %d runs (lowest-highest), each ratio taken within a run" % runs if runs > 1
             else "one run"))
    print()
    print("| player | CPU seconds | CPU vs mpv | CPU vs floor | peak RSS MB | RSS vs mpv | first frame on screen (s) "
          "| frames dropped |")
    print("|---|---|---|---|---|---|---|---|")
    figures = {}
    scaled = []
    for name, rows in results.items():
        cpu = spread([r[0] for r in rows])
        vs_mpv = spread([r[0] / m[0] for r, m in zip(rows, mpv)])
        vs_floor = spread([r[0] / f for r, f in zip(rows, floors)])
        peak = spread([r[1] for r in rows])
        rss_vs_mpv = spread([r[1] / m[1] for r, m in zip(rows, mpv)])
        first = spread([r[2] for r in rows])
        drops = spread([r[4] for r in rows])
        scaled += sorted(set("%s showed it at %dx%d" % ((name,) + r[3]) for r in rows
                             if r[3] is not None and r[3] != movie_size(size)))
        print("| %s | %s | %s | %s | %s | %s | %s | %s |"
              % (name, fmt(cpu, "%.2f"), fmt(vs_mpv, "%.2f", "x"), fmt(vs_floor, "%.2f", "x"), fmt(peak, "%.0f"),
                 fmt(rss_vs_mpv, "%.2f", "x"), fmt(first, "%.2f"), fmt(drops, "%d") if drops else "not counted"))
        figures[name] = dict(cpu=cpu, vs_mpv=vs_mpv, vs_floor=vs_floor, peak_mb=peak, rss_vs_mpv=rss_vs_mpv,
                             dropped=drops)
    print("| floor: FFmpeg decode + convert, one thread, unpaced | %s | | 1.00x | | | | |"
          % fmt(spread(floors), "%.2f"))
    print()
    if scaled:
        print("Scaled, not shown at %s: %s." % (size, "; ".join(scaled)))
        print()
    return dict(kind=kind, size=size, runs=runs, players=figures, floor=spread(floors), scaled=scaled)


# A row of bench-step's table: the kind of step, the steps, the median and worst ms, those over a frame.
STEP_ROW = re.compile(r"^\|\s*([a-z][^|]*?)\s*\|\s*(\d+)\s*\|\s*([\d.]+)\s*\|\s*([\d.]+)\s*\|\s*(\d+)\s*\|", re.M)


def step_table(kind, size, gop, seconds, cores, scratch):
    """Prints bench-step's table; returns its rows and the steps back: how many, how many of them
    took longer than a frame, the longest, and bench-step's peak RSS."""
    path = os.path.join(scratch, "step-%s-%s-%d.mov" % (kind, size, gop))
    if kind == "camera":
        movie = camera_movie(path, size, 30, seconds, gop=gop)
    else:
        movie = make_movie(path, size=size, fps=30, seconds=seconds, codec="h264",
                           extra=("--gop", str(gop), "--bframes", "2", "--no-audio"))
    times = os.path.join(scratch, "step-times.txt")
    step = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", times, "taskset", "-c", cores, bin_path("bench-step"),
                           movie, str(gop)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    with open(times) as f:
        peak_mb = int(f.read().split()[-1]) / 1024
    print("Step latency of the toolbox alone, %d s of %s, %s, in groups of %d frames with B-frames, pinned to "
          "cores %s," % (seconds, size, KINDS[kind][0], gop, cores))
    print("each step after a pause of 150 ms (a person's pace); a frame lasts 33.3 ms; bench-step's peak RSS %.0f MB:"
          % peak_mb)
    print()
    print(step.stdout.rstrip())
    print()
    rows = {name: dict(steps=int(steps), median_ms=float(middle), worst_ms=float(worst), over_a_frame=int(late))
            for name, steps, middle, worst, late in STEP_ROW.findall(step.stdout)}
    back = [row for name, row in rows.items() if name.startswith("back")]
    return dict(kind=kind, size=size, gop=gop, rows=rows, steps_back=sum(b["steps"] for b in back),
                over_a_frame=sum(b["over_a_frame"] for b in back),
                longest_ms=max((b["worst_ms"] for b in back), default=None), peak_mb=peak_mb)


def step_summary(steps):
    """The steps back at one size in groups of each length: how many waited longer than a frame."""
    print("Steps back at %s (mid-group, the run to the keyframe and across it, all together):" % steps[0]["size"])
    print()
    print("| movie | group of | waited more than a frame (33 ms) | longest wait ms | bench-step peak RSS MB |")
    print("|---|---|---|---|---|")
    for s in steps:
        print("| %s | %d frames | %d of %d | %.1f | %.0f |" % (s["kind"], s["gop"], s["over_a_frame"], s["steps_back"],
                                                               s["longest_ms"], s["peak_mb"]))
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--runs", type=int, default=3, help="runs of each player; the tables show medians")
    parser.add_argument("--sizes", default=",".join(SIZES))
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--no-steps", action="store_true", help="leave the step latencies out")
    parser.add_argument("--figures", help="a file for the headline figures, as JSON")
    args = parser.parse_args()
    # The movies, some hundreds of megabytes, go when the script ends.
    with tempfile.TemporaryDirectory(prefix="bench-") as scratch:
        measure(args, scratch)


def measure(args, scratch):
    figures = dict(playback=[], steps=[])
    for kind in args.kinds.split(","):
        for size in args.sizes.split(","):
            figures["playback"].append(playback_table(kind, size, args.seconds, args.cores, args.runs, scratch))
    if not args.no_steps:
        figures["steps"].append(step_table("mkmovie", "1280x720", 250, 60, args.cores, scratch))
        at_4k = [step_table("mkmovie", "3840x2160", 30, 10, args.cores, scratch),
                 step_table("mkmovie", "3840x2160", 250, 20, args.cores, scratch),
                 step_table("camera", "3840x2160", 30, 10, args.cores, scratch)]
        figures["steps"] += at_4k
        step_summary(at_4k)
    if args.figures:
        with open(args.figures, "w") as f:
            json.dump(figures, f)

if __name__ == "__main__":
    main()
