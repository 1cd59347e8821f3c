#!/usr/bin/env python3
"""How far the toolbox's picture is from its sound: movies with a white flash frame and a click
(a 10 ms tone burst) at each whole second of their timestamps, played by the toolbox demo on a
private Xvfb, and a table of the offsets between each flash on the screen and its click heard.

    python3 bench/av_sync.py [--runs 2] [--cores 2,3] [--figures FILE]

The sound is SDL's disk driver writing into a FIFO that this script reads. The driver takes a
buffer of 1024 samples from the queue, writes it with stdio, and waits the buffer's length
(21 ms); a sound card would start playing the buffer as it is taken. stdio (a 4096-byte buffer
on a FIFO) writes every other buffer through at once and keeps the one between until the next
comes, so buffers arrive in pairs 42.6 ms apart (in one read or two): a pair's last buffer was
taken as it arrived, the one before it one buffer's length earlier. The picture's times are
the demo's --frame-log, the steady clock when a paint with a new frame was handed to X. Both are
CLOCK_MONOTONIC. A positive offset is a picture later than its sound.

Movies (320x240 25 fps H.264 with two B-frames, 44.1 kHz PCM sound resampled to the device's
48 kHz):
  edit list       the muxer's edit list starts the picture at its first frame; clicks at 0, 1, ...
  no edit list    the picture's timestamps start 80 ms after the sound's; clicks at 0.08, 1.08, ...
  trimmed         the first cut at 0.52 s by a stream copy: an edit list starts both tracks inside
                  the first group of frames

--figures writes the largest offset and the flashes matched as JSON, for bench/all.py's summary.
A benchmark, not a test: it asserts nothing.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from xharness import XSession, bin_path  # noqa: E402

FPS = 25
SECONDS = 10
DEVICE_RATE = 48000
DEVICE_FRAME_BYTES = 4  # 16-bit stereo
DEVICE_BUFFER_FRAMES = 1024
CLICK_LEVEL = 3000
QUIET_BEFORE_CLICK_SECONDS = 0.3
MATCH_WINDOW_SECONDS = 0.4
# Reads closer together than this are one flush of stdio's buffer and the buffer after it.
SAME_FLUSH_SECONDS = 0.002

# Scenario: demo options, and what marks the start of the stretch measured in the frame log.
SCENARIOS = [
    ("start", ["--quit-after", "4.7"], "play"),
    ("after seek", ["--seek-at", "1.3:5.6", "--quit-after", "5.0"], "jump"),
    ("after pause/resume", ["--pause-at", "1.5:1.5", "--quit-after", "6.2"], "gap"),
]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + [str(a) for a in args], check=True)


def first_video_pts(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    return min(float(line) for line in out.split() if line)


def make_movies(scratch):
    """The three kinds of movie; their paths by name."""
    flashes = (f"color=c=black:s=320x240:r={FPS}:d={SECONDS},"
               f"drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n\\,{FPS})\\,0)'")
    movies = {}
    for name, editlist in (("edit list", 1), ("no edit list", 0)):
        picture = os.path.join(scratch, f"picture{editlist}.mov")
        ffmpeg("-f", "lavfi", "-i", flashes, "-c:v", "libx264", "-bf", 2, "-g", 50, "-pix_fmt", "yuv420p",
               "-use_editlist", editlist, picture)
        lead = first_video_pts(picture)  # where the picture's timestamps start: its flashes' offset
        clicks = (f"aevalsrc='if(gte(t\\,{lead})*lt(mod(t-{lead}\\,1)\\,0.01)\\,0.8*sin(2*PI*1000*t)\\,0)'"
                  f":s=44100:d={SECONDS}")
        movie = os.path.join(scratch, f"movie{editlist}.mov")
        ffmpeg("-i", picture, "-f", "lavfi", "-i", clicks, "-map", "0:v", "-map", "1:a", "-c:v", "copy",
               "-c:a", "pcm_s16le", "-use_editlist", editlist, movie)
        movies[name] = movie
    trimmed = os.path.join(scratch, "trimmed.mov")
    ffmpeg("-ss", 0.52, "-i", movies["edit list"], "-c", "copy", trimmed)
    movies["trimmed"] = trimmed
    return movies


def flash_frames(movie):
    """Display indices of the white frames, as FFmpeg decodes the movie."""
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-an", "-vf", "scale=8:8,format=gray",
                           "-fps_mode", "passthrough", "-f", "rawvideo", "-"], check=True,
                          capture_output=True).stdout
    return {i for i in range(len(data) // 64) if sum(data[i * 64:(i + 1) * 64]) > 128 * 64}


class SoundRecorder:
    """Reads SDL's disk driver output from a FIFO, stamping each buffer as it arrives."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self.buffers = []  # (monotonic seconds, bytes), over every opening of the device
        self._stopping = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stopping:
            fd = os.open(self.path, os.O_RDONLY)  # blocks until the driver opens its device
            pending = b""
            while True:
                data = os.read(fd, 1 << 16)
                if not data:
                    break
                stamp = time.monotonic()
                data = pending + data
                whole = len(data) - len(data) % DEVICE_FRAME_BYTES
                pending = data[whole:]
                self.buffers.append((stamp, data[:whole]))
            os.close(fd)

    def stop(self):
        self._stopping = True
        try:  # a reader waiting for the next opening is woken by one of our own
            os.close(os.open(self.path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        self._thread.join(timeout=5)

    def heard_buffers(self):
        """Each device buffer with the monotonic second its first sample is heard."""
        size = DEVICE_BUFFER_FRAMES * DEVICE_FRAME_BYTES
        pieces = [(arrival, data[at:at + size]) for arrival, data in self.buffers for at in range(0, len(data), size)]
        period = DEVICE_BUFFER_FRAMES / DEVICE_RATE
        group = []
        for piece in pieces + [(float("inf"), b"")]:
            if group and piece[0] - group[0][0] >= SAME_FLUSH_SECONDS:
                arrival = group[0][0]
                for i, (_, data) in enumerate(group):
                    yield arrival - (len(group) - 1 - i) * period, data
                group = []
            group.append(piece)

    def clicks(self):
        """Monotonic seconds at which each click starts to be heard."""
        found, quiet = [], 0
        quiet_needed = int(QUIET_BEFORE_CLICK_SECONDS * DEVICE_RATE)
        for stamp, data in self.heard_buffers():
            left = memoryview(data).cast("h")[0::2]
            for i, value in enumerate(left):
                if abs(value) > CLICK_LEVEL:
                    if quiet >= quiet_needed:
                        found.append(stamp + i / DEVICE_RATE)
                    quiet = 0
                else:
                    quiet += 1
        return found


def read_frame_log(path):
    with open(path) as f:
        return [(int(ns) / 1e9, int(frame)) for ns, frame in (line.split() for line in f if line.strip())]


def measured_stretch(log, marker):
    """The frame log from the event the scenario is about: play, a seek's jump, a pause's gap."""
    for i in range(1, len(log)):
        gap = log[i][0] - log[i - 1][0]
        jump = log[i][1] - log[i - 1][1]
        if (marker == "play") or (marker == "jump" and jump > FPS // 2) or (marker == "gap" and gap > 0.5):
            return log[i:]
    return []


def offsets(log, clicks, flashes):
    """Milliseconds from each flash's first paint to the nearest click, and how many flashes had one."""
    shown, found = [], []
    for i, (stamp, frame) in enumerate(log):
        if frame in flashes and (i == 0 or log[i - 1][1] != frame):
            shown.append(stamp)
    for stamp in shown:
        nearest = min(clicks, key=lambda click: abs(click - stamp), default=None)
        if nearest is not None and abs(nearest - stamp) < MATCH_WINDOW_SECONDS:
            found.append((stamp - nearest) * 1000)
    return found, len(shown)


def run_once(movie, options, marker, flashes, cores, scratch):
    fifo = os.path.join(scratch, "sound.fifo")
    frame_log = os.path.join(scratch, "frames.log")
    for stale in (fifo, frame_log):
        if os.path.exists(stale):
            os.unlink(stale)
    recorder = SoundRecorder(fifo)
    env = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": fifo}
    with XSession(wm=True, width=800, height=600) as session:
        demo = session.spawn(["taskset", "-c", cores, bin_path("toolbox-demo"), movie, "--play",
                              "--frame-log", frame_log] + options, env_extra=env)
        demo.wait(timeout=60)
    recorder.stop()
    stretch = measured_stretch(read_frame_log(frame_log), marker)
    return offsets(stretch, recorder.clicks(), flashes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=2, help="runs of each scenario; the table pools them")
    parser.add_argument("--cores", default="2,3")
    parser.add_argument("--figures", help="a file for the largest offset and the flashes matched, as JSON")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="bench-av-")
    movies = make_movies(scratch)
    rows = []
    for kind, movie in movies.items():
        flashes = flash_frames(movie)
        for scenario, options, marker in SCENARIOS:
            found, shown = [], 0
            for _ in range(args.runs):
                run_found, run_shown = run_once(movie, options, marker, flashes, args.cores, scratch)
                found += run_found
                shown += run_shown
            rows.append((kind, scenario, found, shown))

    print(f"Flash on screen minus click heard, ms (positive: picture late); {args.runs} runs each, "
          f"demo pinned to cores {args.cores}, SDL disk driver")
    print()
    print("| movie | scenario | median ms | worst ms | flashes matched |")
    print("|---|---|---|---|---|")
    for kind, scenario, found, shown in rows:
        median = f"{statistics.median(found):+.1f}" if found else "-"
        worst = f"{max(found, key=abs):+.1f}" if found else "-"
        print(f"| {kind} | {scenario} | {median} | {worst} | {len(found)}/{shown} |")
    if args.figures:
        offsets_found = [offset for row in rows for offset in row[2]]
        with open(args.figures, "w") as f:
            json.dump(dict(largest_ms=max(map(abs, offsets_found), default=None), matched=len(offsets_found),
                           shown=sum(row[3] for row in rows)), f)


if __name__ == "__main__":
    main()
