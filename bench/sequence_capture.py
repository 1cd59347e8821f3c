#!/usr/bin/env python3
"""The cost of one frame of the grabber's sequence loop (screen copy into the retained image, the
BMP file, two free-space queries) at 640x480, 1280x720 and 1920x1080, side by side with
`ffmpeg -f x11grab ... -c:v bmp` writing the same number of frames of the same size, on one
private Xvfb; then the highest marker rate each size holds for 10 s without a missed marker, and
how late the captures come after their markers. Both pinned to two cores.

The floor beside them is the part of a frame that no grabber avoids: the X server's shared-memory
copy of the area and a new file of the BMP's length written into the same kind of folder in the
same quarter-megabyte pieces, from a buffer that stays in the cache (bench-capture floor). It is
measured as ours is, in the same program and the same way (the difference between 2N and N
frames), so that both see the same state of the page cache. The earlier floor (the copy's
median alone plus Python writing N files) stands beside it.

With --before DIR a bench-capture of an earlier build (in DIR) is measured in turn with this
build's, so that before and after come from the same minutes of a noisy machine.

    python3 bench/sequence_capture.py [--frames 200] [--repeats 5] [--seconds 10] [--cores 0,1]
                                      [--before DIR] [--figures FILE]

The ratio to the floor is taken within each repeat (ours and the floor run one after the other)
and shown as the median with the lowest and highest. --figures writes the rows of this build as
JSON, for bench/all.py's summary.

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

from xharness import XSession, bin_path  # noqa: E402

SIZES = [(640, 480), (1280, 720), (1920, 1080)]
RATES = [5, 10, 15, 20, 25, 30, 40, 50, 60]


def timed(argv, env):
    """Wall seconds and CPU seconds of a command."""
    times = tempfile.mktemp()
    start = time.monotonic()
    subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", times] + argv, env=env, check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    with open(times) as f:
        user, system = (float(v) for v in f.read().split()[-2:])
    os.unlink(times)
    return wall, user + system


def fresh(folder):
    """An empty folder, once the kernel has written out what earlier runs left in the page cache,
    so that no run shares the disk with the writeback of the one before."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()
    return folder


def per_frame(run, frames):
    """Wall and CPU milliseconds a frame costs: the difference between a run of 2N frames and one of
    N, so that starting and ending the program drop out."""
    wall_once, cpu_once = run(frames)
    wall_twice, cpu_twice = run(2 * frames)
    return 1000 * (wall_twice - wall_once) / frames, 1000 * (cpu_twice - cpu_once) / frames


def ours(session, window, cores, folder, program=None):
    return lambda frames: timed(["taskset", "-c", cores, program or bin_path("bench-capture"), "cost",
                                 str(window), str(frames), fresh(folder)], session.env)


def floor(session, window, cores, folder):
    return lambda frames: timed(["taskset", "-c", cores, bin_path("bench-capture"), "floor", str(window),
                                 str(frames), fresh(folder)], session.env)


def step_medians(session, window, frames, cores, folder, program=None):
    """The median milliseconds of each step of our frame: the copy, the save, the free-space queries."""
    out = subprocess.run(["taskset", "-c", cores, program or bin_path("bench-capture"), "cost", str(window),
                          str(frames), fresh(folder)], env=session.env, check=True, stdout=subprocess.PIPE,
                         text=True).stdout
    figures = dict(re.findall(r"(\w+) ([\d.]+)", out))
    return tuple(float(figures[step + "_median_ms"]) for step in ("copy", "save", "free"))


def server_copy(session, window, frames, cores):
    """The median milliseconds of the X server's MIT-SHM copy of the window's area alone."""
    out = subprocess.run(["taskset", "-c", cores, bin_path("bench-capture"), "server", str(window), str(frames)],
                         env=session.env, check=True, stdout=subprocess.PIPE, text=True).stdout
    return float(re.search(r"server_median_ms ([\d.]+)", out).group(1))


def ffmpeg(session, size, cores, folder):
    # Passthrough timing: without it ffmpeg fills a 1000 fps output by repeating one capture, and
    # the figure would be that of encoding and writing alone.
    return lambda frames: timed(["taskset", "-c", cores, "ffmpeg", "-nostdin", "-loglevel", "error", "-f",
                                 "x11grab", "-framerate", "1000", "-video_size", "%dx%d" % size, "-i",
                                 "%s+0,0" % session.env["DISPLAY"], "-fps_mode", "passthrough", "-frames:v",
                                 str(frames), "-c:v", "bmp", os.path.join(fresh(folder), "f%04d.bmp")],
                                session.env)


def write_alone(size, frames, folder):
    """Milliseconds the kernel takes to write one new file of a 24-bit BMP's length, in the
    grabber's quarter-megabyte pieces: the part of a frame that neither program can avoid."""
    width, height = size
    length = 54 + (width * 3 + 3) // 4 * 4 * height
    piece = bytes(256 * 1024)
    fresh(folder)
    start = time.monotonic()
    for i in range(frames):
        fd = os.open(os.path.join(folder, "w%04d.bmp" % i), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        left = length
        while left > 0:
            left -= os.write(fd, piece[:min(left, len(piece))])
        os.close(fd)
    return 1000 * (time.monotonic() - start) / frames


def median(values):
    return sorted(values)[len(values) // 2]


def sustained(session, window, seconds, cores, folder, program=None):
    """The highest rate with no missed marker, and the lateness there."""
    best = None
    for fps in RATES:
        out = subprocess.run(["taskset", "-c", cores, program or bin_path("bench-capture"), "rate", str(window),
                              str(fps),
                              str(seconds), fresh(folder)], env=session.env, check=True,
                             stdout=subprocess.PIPE, text=True).stdout
        figures = dict(re.findall(r"(\w+) ([\d.]+)", out))
        if int(figures["missed"]) > 0:
            break
        best = (fps, float(figures["late_median_ms"]), float(figures["late_p99_ms"]))
    return best


def measure_size(session, size, args, scratch, builds):
    """One row a build for the size: its frame, its steps and its sustained rate, with the floor and
    ffmpeg measured in turn with them."""
    probe = session.spawn([bin_path("windowing-probe"), "solid", "bench", "4080c0", "0", "0",
                           str(size[0]), str(size[1])])
    wid = session.wait_window(title="bench")
    ours_runs = {name: [] for name, _ in builds}
    ffmpeg_runs, floor_runs, write_runs = [], [], []
    for _ in range(args.repeats):
        # Taken in turn, so that a noisy spell of the machine falls on all of them.
        for name, program in builds:
            ours_runs[name].append(per_frame(ours(session, wid, args.cores, os.path.join(scratch, "ours"), program),
                                             args.frames))
        floor_runs.append(per_frame(floor(session, wid, args.cores, os.path.join(scratch, "floor")), args.frames))
        ffmpeg_runs.append(per_frame(ffmpeg(session, size, args.cores, os.path.join(scratch, "ffmpeg")),
                                     args.frames))
        write_runs.append(write_alone(size, args.frames, os.path.join(scratch, "write")))
    ffmpeg_ms = tuple(median([run[i] for run in ffmpeg_runs]) for i in range(2))
    floor_ms = median([run[0] for run in floor_runs])
    old_floor_ms = server_copy(session, wid, args.frames, args.cores) + median(write_runs)
    rows = []
    for name, program in builds:
        ours_ms = tuple(median([run[i] for run in ours_runs[name]]) for i in range(2))
        ratios = [run[0] / floor_run[0] for run, floor_run in zip(ours_runs[name], floor_runs)]
        vs_floor = (median(ratios), min(ratios), max(ratios))
        steps = step_medians(session, wid, args.frames, args.cores, os.path.join(scratch, "ours"), program)
        best = sustained(session, wid, args.seconds, args.cores, os.path.join(scratch, "rate"), program)
        rows.append((size, name, ours_ms, steps, ffmpeg_ms, floor_ms, vs_floor, old_floor_ms, best))
    probe.kill()
    session.wait_gone(wid)
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--before", help="a folder with an earlier build's bench-capture")
    parser.add_argument("--figures", help="a file for this build's rows, as JSON")
    args = parser.parse_args()
    builds = [("this build", None)]
    if args.before:
        builds.insert(0, ("before", os.path.join(os.path.abspath(args.before), "bench-capture")))
    scratch = tempfile.mkdtemp(prefix="bench-seq-")
    rows = []
    with XSession(wm=False, width=1920, height=1080) as session:
        for size in SIZES:
            rows += measure_size(session, size, args, scratch, builds)
    print("Sequence loop frame cost: median of %d runs, each the difference between %d and %d frames; pinned to "
          "cores %s of %d; files in %s" % (args.repeats, 2 * args.frames, args.frames, args.cores, os.cpu_count(),
                                           scratch))
    print()
    print("| size | build | ours ms/frame (CPU) | ours: copy / save / free space, median ms | ffmpeg x11grab bmp "
          "ms/frame (CPU) | ours / ffmpeg | floor: server copy + file write, same loop ms "
          "| ours / floor (lowest-highest) | earlier floor ms | highest marker rate for %gs, none missed "
          "| lateness median / p99 ms |" % args.seconds)
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    figures = []
    for row in rows:
        (w, h), name, (ours_wall, ours_cpu), steps, (ff_wall, ff_cpu), floor_ms, vs_floor, old_floor_ms, best = row
        rate = "%d fps" % best[0] if best else "< %d fps" % RATES[0]
        late = "%.2f / %.2f" % best[1:] if best else "-"
        print("| %dx%d | %s | %.2f (%.2f) | %.2f / %.2f / %.3f | %.2f (%.2f) | %.0f%% | %.2f | %.2fx (%.2f-%.2f) "
              "| %.2f | %s | %s |" % ((w, h, name, ours_wall, ours_cpu) + steps
                               + (ff_wall, ff_cpu, 100 * ours_wall / ff_wall, floor_ms) + vs_floor
                               + (old_floor_ms, rate, late)))
        if name == "this build":
            figures.append(dict(size="%dx%d" % (w, h), ms=ours_wall, floor_ms=floor_ms, vs_floor=vs_floor,
                                vs_ffmpeg=ours_wall / ff_wall, highest_rate=best[0] if best else None))
    if args.figures:
        with open(args.figures, "w") as f:
            json.dump(dict(rows=figures), f)
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
