#!/usr/bin/env python3
"""Every benchmark in one run: playback (CPU, memory, first frame, drops, with ffplay and mpv beside
the player) and step latency, the programs at rest and in their waits, sound against picture, the
grabber's sequence loop alone and beside the playing player, and saving an edited movie. Prints
each benchmark's tables in turn under a heading, and a summary in a few sentences written from
those tables' figures. With --readme it also puts the tables, dated, between the benchmark
markers of that file, and the summary between its summary markers, so that the summary can never
tell of another run than the tables under it.

    python3 bench/all.py [--quick] [--readme README.md] [--only SCRIPT,...]

--quick runs each benchmark with fewer repeats and shorter measurements, to try the scripts
out. A benchmark, not a test: it asserts nothing.
"""

import argparse
import datetime
import json
import math
import os
import platform
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BEGIN = "<!-- bench/all.py: begin -->"
END = "<!-- bench/all.py: end -->"
SUMMARY_BEGIN = "<!-- bench/all.py summary: begin -->"
SUMMARY_END = "<!-- bench/all.py summary: end -->"

# Each benchmark: its heading, its script, its arguments for a full run and for a quick one, and
# whether it writes figures for the summary (--figures FILE).
BENCHMARKS = [
    ("Playback and steps", "toolbox_playback.py", [], ["--seconds", "5", "--runs", "1"], True),
    ("At rest and waiting", "idle_cpu.py", [], ["--seconds", "1"], True),
    ("Sound against picture", "av_sync.py", ["--cores", "0,1"], ["--cores", "0,1", "--runs", "1"], True),
    ("The grabber's sequence loop", "sequence_capture.py", [], ["--repeats", "1", "--seconds", "3"], True),
    ("The sequence loop beside the playing player", "sequence_with_player.py", [], ["--rates", "30",
                                                                                     "--seconds", "3"], True),
    ("Saving an edited movie", "flatten_cuts.py", [], ["--repeats", "1"], False),
]


def machine():
    cores = len(os.sched_getaffinity(0))
    with open("/proc/meminfo") as meminfo:
        memory_gb = int(meminfo.readline().split()[1]) / 1024 / 1024
    model = platform.machine()
    with open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = "%s (%s)" % (line.split(":", 1)[1].strip(), platform.machine())
                break
    return "%s, %d cores, %.0f GB, Linux %s" % (model, cores, memory_gb, platform.release())


def span(values, pattern, unit=""):
    """"a to b" of the values with the unit after the last ("0.4 to 0.5x"), or the one value when
    they agree at the pattern's precision."""
    low, high = pattern % min(values), pattern % max(values)
    return (low if low == high else "%s to %s" % (low, high)) + unit


def duration(ms):
    return "%.0f ms" % ms if ms < 1000 else "%.1f s" % (ms / 1000)


def pixels(size):
    width, height = (int(v) for v in size.split("x"))
    return width * height


def sizes_span(sizes):
    sizes = sorted(set(sizes), key=pixels)
    return sizes[0] if len(sizes) == 1 else "%s to %s" % (sizes[0], sizes[-1])


MOVIES = {"mkmovie": "mkmovie's pictures", "camera": "camera-like grain at a camera's bit rate"}


def player_sentence(playback):
    """The player's CPU and memory against mpv's and the floor's, over every size and kind played."""
    rows = [row for row in playback if "tavrin" in row["players"] and row["players"]["tavrin"]["vs_mpv"]]
    if not rows:
        return None
    tavrin = [row["players"]["tavrin"] for row in rows]
    kinds = []
    for row in rows:
        if row["kind"] not in kinds:
            kinds.append(row["kind"])
    runs = min(row["runs"] for row in rows)
    largest = max(pixels(row["size"]) for row in rows)
    peak = [row["players"]["tavrin"]["peak_mb"][0] for row in rows if pixels(row["size"]) == largest]
    largest_size = next(row["size"] for row in rows if pixels(row["size"]) == largest)
    text = ("the player plays %s movies, %s, on %s of mpv's CPU and %s of the floor's (FFmpeg decoding and "
            "converting on one thread), with %s of mpv's memory (%s at %s), each the median of %d run%s"
            % (sizes_span(row["size"] for row in rows), " and ".join(MOVIES.get(kind, kind) for kind in kinds),
               span([t["vs_mpv"][0] for t in tavrin], "%.2f", "x"), span([t["vs_floor"][0] for t in tavrin], "%.2f",
                                                                         "x"),
               span([t["rss_vs_mpv"][0] for t in tavrin], "%.2f", "x"), span(peak, "%.0f", " MB"), largest_size,
               runs, "" if runs == 1 else "s"))
    scaled = [s for row in rows for s in row["scaled"]]
    if scaled:
        text += " (not every picture at its own size: %s)" % "; ".join(scaled)
    return text + "."


def toolbox_sentence(av, steps):
    """Picture against sound, steps mid-group at 1280x720, and the steps back at 3840x2160 that
    waited longer than a frame."""
    parts = []
    if av and av.get("matched"):
        parts.append("keeps picture and sound within %d ms of each other (%d of %d flashes matched)"
                     % (math.ceil(av["largest_ms"]), av["matched"], av["shown"]))
    small = [s for s in steps if s["size"] == "1280x720"]
    mid = [small[0]["rows"][kind]["median_ms"] for kind in ("forward, mid-group", "back, mid-group")
           if small and kind in small[0]["rows"]]
    if mid:
        parts.append("steps a 1280x720 movie a frame either way mid-group in a median of %s" % span(mid, "%.2f", " ms"))
    large = [s for s in steps if s["size"] == "3840x2160" and s["steps_back"]]
    if large:
        counts = ["%d of %d%s %s (longest %s)" % (
            s["over_a_frame"], s["steps_back"], " steps back wait longer than a frame" if i == 0 else "",
            ("in groups of %d frames" if s["kind"] == "mkmovie" else "on the camera-like movie in groups of %d")
            % s["gop"], duration(s["longest_ms"])) for i, s in enumerate(large)]
        at_4k = "at 3840x2160 " + (counts[0] if len(counts) == 1 else ", ".join(counts[:-1]) + " and " + counts[-1])
    else:
        at_4k = None
    if not parts and not at_4k:
        return None
    if not parts:
        return "The toolbox " + at_4k.replace("at 3840x2160 ", "at 3840x2160: ", 1) + "."
    return "The toolbox " + " and ".join(parts) + ("; " + at_4k if at_4k else "") + "."


def bitmaps(numbers):
    """" (bitmaps 2 and 3)" for a few missed markers, nothing for none or many."""
    if not numbers or len(numbers) > 3:
        return ""
    names = [str(n) for n in numbers]
    return " (bitmap%s %s)" % ("s" if len(names) > 1 else "", ", ".join(names[:-1]) + " and " + names[-1]
                               if len(names) > 1 else names[0])


def grabber_sentence(idle, capture, beside):
    parts = []
    if idle:
        waits = [row for row in idle["rows"]
                 if row["program"] == "grabber" and not row["state"].startswith("recording")]
        countdown = [row for row in waits if row["state"] == "countdown"]
        if waits:
            parts.append("takes at most %.1f%% of a core while it waits for you%s"
                         % (max(row["core_percent"] for row in waits),
                            " (%.0f wake-ups a second in the countdown)" % countdown[0]["wakeups"] if countdown
                            else ""))
    if capture and capture["rows"]:
        rows = sorted(capture["rows"], key=lambda row: pixels(row["size"]))
        parts.append("writes a %s bitmap of its sequence in %.1f ms, and takes %s of the floor's time a frame at %s"
                     % (rows[-1]["size"], rows[-1]["ms"], span([row["vs_floor"][0] for row in rows], "%.2f", "x"),
                        sizes_span(row["size"] for row in rows)))
    if beside and beside["grabber"]:
        missed = ["%d of %d markers at %d a second%s" % (len(row["missed"]), row["markers"], row["rate"],
                                                         bitmaps(row["missed"])) for row in beside["grabber"]]
        parts.append("misses %s beside a playing %s movie" % (" and ".join(missed), beside["size"]))
    return "The grabber " + "; ".join(parts) + "." if parts else None


def summary(figures):
    """The summary sentences, from the figures of this run's tables only."""
    playback = figures.get("toolbox_playback.py", {})
    sentences = [sentence for sentence in (
        player_sentence(playback.get("playback", [])),
        toolbox_sentence(figures.get("av_sync.py"), playback.get("steps", [])),
        grabber_sentence(figures.get("idle_cpu.py"), figures.get("sequence_capture.py"),
                         figures.get("sequence_with_player.py"))) if sentence]
    if not sentences:
        return "In short: this run measured none of the figures a summary is written from."
    first = sentences[0]
    return " ".join(["In short: " + first[0].lower() + first[1:]] + sentences[1:])


def wrap(text, width=100):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = "%s %s" % (line, word) if line else word
    return "\n".join(lines + [line])


def replace_between(text, begin, end, content):
    start, stop = text.index(begin) + len(begin), text.index(end)
    return text[:start] + "\n" + content + "\n" + text[stop:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--readme", help="a Markdown file whose benchmark block and summary are replaced with this "
                                         "run's")
    parser.add_argument("--only", help="comma-separated script names to run, the others left out")
    args = parser.parse_args()
    chosen = args.only.split(",") if args.only else None
    started = time.monotonic()
    parts = ["Run on %s on %s." % (datetime.date.today().isoformat(), machine())]
    figures = {}
    scratch = tempfile.mkdtemp(prefix="bench-all-")
    for heading, script, full, quick, has_figures in BENCHMARKS:
        if chosen and script not in chosen:
            continue
        print("== %s (bench/%s)" % (heading, script), flush=True)
        argv = [sys.executable, os.path.join(HERE, script)] + (quick if args.quick else full)
        figures_path = os.path.join(scratch, script + ".json")
        if has_figures:
            argv += ["--figures", figures_path]
        script_started = time.monotonic()
        result = subprocess.run(argv, stdout=subprocess.PIPE, text=True)
        print(result.stdout, flush=True)
        print("(bench/%s took %.1f minutes)" % (script, (time.monotonic() - script_started) / 60), flush=True)
        text = result.stdout.rstrip()
        if "|---" not in text:
            text = "```\n%s\n```" % text  # a plain-text table keeps its columns
        if result.returncode != 0:
            text += "\n\n(bench/%s failed with status %d)" % (script, result.returncode)
        elif has_figures and os.path.exists(figures_path):
            with open(figures_path) as f:
                figures[script] = json.load(f)
        parts.append("#### %s (`bench/%s`)\n\n%s" % (heading, script, text))
        if os.path.exists(figures_path):
            os.unlink(figures_path)
    os.rmdir(scratch)
    minutes = (time.monotonic() - started) / 60
    parts[0] = "Run on %s on %s, in %.0f minutes." % (datetime.date.today().isoformat(), machine(), minutes)
    short = wrap(summary(figures))
    print("== Summary\n\n%s\n\n(all of it took %.1f minutes)" % (short, minutes), flush=True)
    if args.readme:
        with open(args.readme) as f:
            readme = f.read()
        readme = replace_between(readme, BEGIN, END, "\n\n".join(parts))
        if SUMMARY_BEGIN in readme and SUMMARY_END in readme:
            readme = replace_between(readme, SUMMARY_BEGIN, SUMMARY_END, short)
        else:
            print("bench/all.py: %s has no summary markers (%s ... %s), so its summary is left as it was"
                  % (args.readme, SUMMARY_BEGIN, SUMMARY_END), file=sys.stderr)
        with open(args.readme, "w") as f:
            f.write(readme)


if __name__ == "__main__":
    main()
