#!/usr/bin/env python3
"""Opens long movies in the containers that keep no index, whose frame table the toolbox reads
off every packet: an MPEG-2 program stream of two hours and an Ogg Theora file of one at 320x240,
and ten minutes of MPEG-2 at a DVD's size and rate (720x576, 6 Mbit/s), which shows how the open
grows with the file's bytes. Prints a table: the file's size, the time the toolbox's open took
(header, frame table and first frame; the median and the worst of the runs), its frame count, and
whether the pictures it shows at frames 0, 10, 5 and the middle (visited in that order: a seek, a
step back after a seek, then a seek far ahead) are FFmpeg's own decode of those frames, pixel for
pixel.

    python3 bench/container_open.py [--dir FOLDER] [--hours-mpeg 2] [--hours-ogg 1]
                                    [--minutes-dvd 10] [--runs 3]

The movies are made with ffmpeg's testsrc2 at 25 frames a second into FOLDER (a temporary folder
by default; pass one to keep them between runs, they take minutes to encode and about 1.2 GB).
A benchmark, not a test: it asserts nothing.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH_OPEN = os.path.join(HERE, "..", "build", "bin", "bench-open")
SCALE_FLAGS = "bicubic+full_chroma_int"
RATE = 25
MPEG2 = ["-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-f", "vob"]

# Each movie: file name, picture size and ffmpeg's output options.
MOVIES = {
    "mpeg2-program-stream": ("long.mpg", "320x240", MPEG2 + ["-q:v", "10"]),
    "ogg-theora": ("long.ogv", "320x240", ["-c:v", "libtheora", "-q:v", "5", "-g", "64"]),
    "mpeg2-dvd-rate": ("dvd.mpg", "720x576", MPEG2 + ["-b:v", "6M", "-maxrate", "8M", "-bufsize", "1835k"]),
}


def make(path, size, options, seconds):
    if os.path.exists(path):
        return
    print(f"making {path} ({seconds / 3600:.2f} h) ...", file=sys.stderr)
    partial = path + ".partial.mpg" if path.endswith(".mpg") else path + ".partial.ogv"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc2=size={size}:rate={RATE}", "-t", str(int(seconds))] + options + [partial],
                   check=True)
    os.rename(partial, path)


def toolbox_open(path, frames, out_dir):
    """The toolbox's open time in ms, its frame count and the picture files it wrote."""
    result = subprocess.run([BENCH_OPEN, path, out_dir] + [str(f) for f in frames],
                            capture_output=True, text=True)
    values = {}
    sizes = {}
    for line in result.stdout.splitlines():
        words = line.split()
        if words[0] == "picture":
            sizes[int(words[1])] = tuple(int(v) for v in words[2].split("x"))
        elif words[0] in ("open_ms", "frames"):
            values[words[0]] = float(words[1])
    if result.returncode != 0 and "open_ms" not in values:
        sys.exit(f"bench-open failed on {path}:\n{result.stderr}")
    return values.get("open_ms"), int(values.get("frames", 0)), sizes, result.stderr


def reference_frames(path, frames, width, height):
    """FFmpeg's decode of the frames (by decode-order-free index n), converted as the toolbox
    converts, in increasing index order."""
    chosen = "+".join(f"eq(n\\,{f})" for f in sorted(set(frames)))
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-an", "-vf",
                          f"select='{chosen}',scale={width}:{height}:flags={SCALE_FLAGS},format=bgra",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-"], capture_output=True, check=True).stdout
    size = width * height * 4
    return {f: out[i * size:(i + 1) * size] for i, f in enumerate(sorted(set(frames)))}


def differing_pixels(a, b):
    if len(a) != len(b):
        return None
    # The alpha byte is opaque in both; compare the colour bytes of each pixel.
    return sum(1 for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])


def measure(name, path, runs):
    out_dir = tempfile.mkdtemp(prefix="bench-open-")
    opens = []
    frame_count = 0
    sizes = {}
    for _ in range(runs):
        first = [0, 10, 5]
        open_ms, frame_count, sizes, errors = toolbox_open(path, first, out_dir)
        opens.append(open_ms)
    middle = frame_count // 2
    wanted = [0, 10, 5, middle]
    _, _, sizes, errors = toolbox_open(path, wanted, out_dir)
    width, height = sizes[0] if 0 in sizes else (320, 240)
    reference = reference_frames(path, wanted, width, height)
    exact = []
    for frame in wanted:
        shown_path = os.path.join(out_dir, f"frame-{frame}.bgra")
        if frame not in sizes or not os.path.exists(shown_path):
            exact.append(f"{frame}: not shown")
            continue
        with open(shown_path, "rb") as shown:
            differing = differing_pixels(shown.read(), reference.get(frame, b""))
        exact.append(f"{frame}: {'exact' if differing == 0 else f'{differing} px differ'}")
    size_mb = os.path.getsize(path) / 1e6
    print(f"| {name:22} | {size_mb:8.0f} | {frame_count:7} | {statistics.median(opens):9.0f} | "
          f"{max(opens):9.0f} | {', '.join(exact)} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", help="where the long movies are made and kept")
    parser.add_argument("--hours-mpeg", type=float, default=2)
    parser.add_argument("--hours-ogg", type=float, default=1)
    parser.add_argument("--minutes-dvd", type=float, default=10)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    folder = args.dir or tempfile.mkdtemp(prefix="bench-containers-")
    os.makedirs(folder, exist_ok=True)
    seconds = {"mpeg2-program-stream": args.hours_mpeg * 3600, "ogg-theora": args.hours_ogg * 3600,
               "mpeg2-dvd-rate": args.minutes_dvd * 60}
    print(f"| {'movie':22} | {'MB':>8} | {'frames':>7} | {'open ms':>9} | {'worst ms':>9} | frames shown (0, 10, 5, middle) |")
    print(f"|{'-' * 24}|{'-' * 10}|{'-' * 9}|{'-' * 11}|{'-' * 11}|{'-' * 34}|")
    for name, (file_name, size, options) in MOVIES.items():
        path = os.path.join(folder, file_name)
        make(path, size, options, seconds[name])
        measure(name, path, args.runs)


if __name__ == "__main__":
    main()
