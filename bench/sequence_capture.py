#!/usr/bin/env python3
"""The cost of one frame of the grabber's sequence loop (screen copy into the retained image, the
BMP file, two free-space queries) at 640x480, 1280x720 and 1920x1080, side by side with
`ffmpeg -f x11grab ... -c:v bmp` writing the same number of frames of the same size, on one
private Xvfb; then the highest marker rate each size holds for 10 s without a missed marker, and
how late the captures come after their markers. Both pinned to two cores.

    python3 bench/sequence_capture.py [--frames 200] [--seconds 10] [--cores 0,1]

A benchmark, not a test: it asserts nothing.
"""

import argparse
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
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def ours(session, window, frames, cores, folder):
    wall, cpu = timed(["taskset", "-c", cores, bin_path("bench-capture"), "cost", str(window), str(frames),
                       fresh(folder)], session.env)
    return 1000 * wall / frames, 1000 * cpu / frames


def ffmpeg(session, size, frames, cores, folder):
    width, height = size
    wall, cpu = timed(["taskset", "-c", cores, "ffmpeg", "-loglevel", "error", "-f", "x11grab", "-framerate", "1000",
                       "-video_size", "%dx%d" % size, "-i", "%s+0,0" % session.env["DISPLAY"],
                       "-frames:v", str(frames), "-c:v", "bmp", os.path.join(fresh(folder), "f%04d.bmp")],
                      session.env)
    del width, height
    return 1000 * wall / frames, 1000 * cpu / frames


def sustained(session, window, seconds, cores, folder):
    """The highest rate with no missed marker, and the lateness there."""
    best = None
    for fps in RATES:
        out = subprocess.run(["taskset", "-c", cores, bin_path("bench-capture"), "rate", str(window), str(fps),
                              str(seconds), fresh(folder)], env=session.env, check=True,
                             stdout=subprocess.PIPE, text=True).stdout
        figures = dict(re.findall(r"(\w+) ([\d.]+)", out))
        if int(figures["missed"]) > 0:
            break
        best = (fps, float(figures["late_median_ms"]), float(figures["late_p99_ms"]))
    return best


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--cores", default="0,1")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="bench-seq-")
    rows = []
    with XSession(wm=False, width=1920, height=1080) as session:
        for size in SIZES:
            probe = session.spawn([bin_path("windowing-probe"), "solid", "bench", "4080c0", "0", "0",
                                   str(size[0]), str(size[1])])
            wid = session.wait_window(title="bench")
            ours_ms = ours(session, wid, args.frames, args.cores, os.path.join(scratch, "ours"))
            ffmpeg_ms = ffmpeg(session, size, args.frames, args.cores, os.path.join(scratch, "ffmpeg"))
            best = sustained(session, wid, args.seconds, args.cores, os.path.join(scratch, "rate"))
            probe.kill()
            session.wait_gone(wid)
            rows.append((size, ours_ms, ffmpeg_ms, best))
    print("Sequence loop frame cost, %d frames per size, pinned to cores %s of %d, files in %s"
          % (args.frames, args.cores, os.cpu_count(), scratch))
    print()
    print("| size | ours ms/frame (CPU) | ffmpeg x11grab bmp ms/frame (CPU) | ours / ffmpeg | highest marker rate "
          "for %gs, none missed | lateness median / p99 ms |" % args.seconds)
    print("|---|---|---|---|---|---|")
    for (w, h), (ours_wall, ours_cpu), (ff_wall, ff_cpu), best in rows:
        rate = "%d fps" % best[0] if best else "< %d fps" % RATES[0]
        late = "%.2f / %.2f" % best[1:] if best else "-"
        print("| %dx%d | %.2f (%.2f) | %.2f (%.2f) | %.0f%% | %s | %s |"
              % (w, h, ours_wall, ours_cpu, ff_wall, ff_cpu, 100 * ours_wall / ff_wall, rate, late))
    shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
