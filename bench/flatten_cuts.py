#!/usr/bin/env python3
"""Saving an edited movie: the toolbox's FlattenMovie after cuts at frames that are not keyframes,
side by side with the two ways people script the same cuts with ffmpeg, in one run:

  * `ffmpeg -ss A -to B -c copy` for each kept span, joined with the concat demuxer: fast, but
    a copied span can only start at a keyframe, so it is not frame-exact;
  * ffmpeg re-encoding the whole cut (trim and concat filters, libx264 and AAC): frame-exact,
    slow.

The movie is 60 s of 1280x720 at 30 fps, H.264 in 2 s groups with B-frames, with AAC sound.
Every output is decoded again by FFmpeg and played through mpv's encode mode (which records exactly
the frames mpv would show; mpv does not hide what an edit list hides), and its frames read back
from the numbers they carry, so the table says how many frames each way gets wrong in each reader.

    python3 bench/flatten_cuts.py [--repeats 3] [--seconds 60]

A benchmark, not a test: it asserts nothing.
"""

import argparse
import difflib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from xharness import bin_path  # noqa: E402

FPS = 30
# Frames cleared, each span [first, end): none of these is a keyframe (groups of 60).
CUTS = [(100, 350), (1000, 1234), (1500, 1517)]


def kept_spans(frames):
    spans, start = [], 0
    for first, end in CUTS:
        spans.append((start, first))
        start = end
    spans.append((start, frames))
    return spans


def timed(argv):
    start = time.monotonic()
    subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return time.monotonic() - start


def ours(movie, out):
    return timed([bin_path("bench-flatten"), movie, out, str(FPS)] + ["%d:%d" % cut for cut in CUTS])


def ffmpeg_copy(movie, out, frames, scratch):
    start = time.monotonic()
    parts = []
    for index, (first, end) in enumerate(kept_spans(frames)):
        part = os.path.join(scratch, "part%d.mov" % index)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "%.6f" % (first / FPS), "-to", "%.6f" % (end / FPS),
                        "-i", movie, "-c", "copy", "-avoid_negative_ts", "make_zero", part], check=True)
        parts.append(part)
    listing = os.path.join(scratch, "parts.txt")
    with open(listing, "w") as f:
        f.writelines("file '%s'\n" % part for part in parts)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listing, "-c", "copy", out],
                   check=True)
    return time.monotonic() - start


def ffmpeg_reencode(movie, out, frames):
    spans = kept_spans(frames)
    graph = []
    for index, (first, end) in enumerate(spans):
        graph.append("[0:v]trim=start_frame=%d:end_frame=%d,setpts=PTS-STARTPTS[v%d]" % (first, end, index))
        graph.append("[0:a]atrim=start=%.6f:end=%.6f,asetpts=PTS-STARTPTS[a%d]" % (first / FPS, end / FPS, index))
    graph.append("".join("[v%d][a%d]" % (i, i) for i in range(len(spans))) + "concat=n=%d:v=1:a=1[v][a]" % len(spans))
    return timed(["ffmpeg", "-v", "error", "-y", "-i", movie, "-filter_complex", ";".join(graph), "-map", "[v]",
                  "-map", "[a]", "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-c:a", "aac", out])


def frame_numbers(movie):
    result = subprocess.run([bin_path("framecode"), "frames", movie], check=True, stdout=subprocess.PIPE, text=True)
    return [int(line) if line != "-" else None for line in result.stdout.split()]


def mpv_frame_numbers(movie, scratch):
    """The frames mpv shows playing the movie through, or None without mpv."""
    if not shutil.which("mpv"):
        return None
    seen = os.path.join(scratch, "seen.mkv")
    if os.path.exists(seen):
        os.remove(seen)
    # mpv may end with an error status after a movie whose timestamps it found out of order; what
    # it showed up to then is still counted.
    subprocess.run(["mpv", "--no-config", "--really-quiet", "--o=" + seen, "--ovc=ffv1", "--no-audio", movie],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return frame_numbers(seen) if os.path.exists(seen) else []


def sound_seconds(movie):
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             "stream=duration", "-of", "json", movie], check=True, stdout=subprocess.PIPE, text=True)
    streams = json.loads(result.stdout).get("streams", [])
    return float(streams[0]["duration"]) if streams and "duration" in streams[0] else float("nan")


def frames_wrong(expected, got):
    """Frames that should not be there plus frames that are missing."""
    matcher = difflib.SequenceMatcher(None, expected, got, autojunk=False)
    matched = sum(block.size for block in matcher.get_matching_blocks())
    return len(expected) + len(got) - 2 * matched


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    frames = args.seconds * FPS
    if frames <= CUTS[-1][1]:
        sys.exit("flatten_cuts.py: --seconds %d leaves no frames after the last cut, which ends at frame %d"
                 % (args.seconds, CUTS[-1][1]))
    with tempfile.TemporaryDirectory() as scratch:
        movie = os.path.join(scratch, "source.mov")
        subprocess.run([bin_path("mkmovie"), "--out", movie, "--size", "1280x720", "--fps", str(FPS), "--frames",
                        str(frames), "--codec", "h264", "--gop", "60", "--bframes", "2"], check=True,
                       stdout=subprocess.DEVNULL)
        expected = [n for first, end in kept_spans(frames) for n in range(first, end)]
        ours_name = "toolbox FlattenMovie (whole groups copied, split ones x264, PCM)"
        runs = {
            "ffmpeg -ss A -to B -c copy, concat": lambda out: ffmpeg_copy(movie, out, frames, scratch),
            ours_name: lambda out: ours(movie, out),
            "ffmpeg re-encode (trim/concat, libx264 fast, AAC)": lambda out: ffmpeg_reencode(movie, out, frames),
        }
        print("%d s of 1280x720 at %d fps, H.264 (groups of 60, B-frames) + AAC; %d frames kept of %d, cuts %s"
              % (args.seconds, FPS, len(expected), frames, CUTS))
        print("%-66s %9s %9s %7s %7s %9s %8s %9s" % ("way", "median s", "vs copy", "frames", "wrong", "mpv wrong",
                                                      "sound s", "MB"))
        medians = {}
        for name, run in runs.items():
            out = os.path.join(scratch, "out.mov")
            times = [run(out) for _ in range(args.repeats)]
            medians[name] = statistics.median(times)
            got = frame_numbers(out)
            copy_time = medians.get("ffmpeg -ss A -to B -c copy, concat")
            ratio = "%.2fx" % (medians[name] / copy_time) if copy_time else "-"
            shown = mpv_frame_numbers(out, scratch)
            mpv_wrong = "%d" % frames_wrong(expected, shown) if shown is not None else "-"
            print("%-66s %9.3f %9s %7d %7d %9s %8.3f %9.1f" % (name, medians[name], ratio, len(got),
                                                               frames_wrong(expected, got), mpv_wrong,
                                                               sound_seconds(out), os.path.getsize(out) / 1e6))
        copy_time = medians["ffmpeg -ss A -to B -c copy, concat"]
        print("toolbox vs -c copy: %.2fx the time; expected %d frames, %.3f s of sound"
              % (medians[ours_name] / copy_time, len(expected), len(expected) / FPS))


if __name__ == "__main__":
    main()
