#!/usr/bin/env python3
"""Every benchmark in one run: playback (CPU, memory, first frame, drops, with ffplay and mpv beside
the player) and step latency, the programs at rest and in their waits, sound against picture, the
grabber's sequence loop alone and beside the playing player, and saving an edited movie. Prints each benchmark's tables in turn under
a heading; with --readme it also puts them, dated, between the benchmark markers of that file.

    python3 bench/all.py [--quick] [--readme README.md]

--quick runs each benchmark with fewer repeats and shorter measurements, to try the scripts
out. A benchmark, not a test: it asserts nothing.
"""

import argparse
import datetime
import os
import platform
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BEGIN = "<!-- bench/all.py: begin -->"
END = "<!-- bench/all.py: end -->"

# Each benchmark: its heading, its script, its arguments for a full run and for a quick one.
BENCHMARKS = [
    ("Playback and steps", "toolbox_playback.py", [], ["--seconds", "5", "--runs", "1"]),
    ("At rest and waiting", "idle_cpu.py", [], ["--seconds", "1"]),
    ("Sound against picture", "av_sync.py", ["--cores", "0,1"], ["--cores", "0,1", "--runs", "1"]),
    ("The grabber's sequence loop", "sequence_capture.py", [], ["--repeats", "1", "--seconds", "3"]),
    ("The sequence loop beside the playing player", "sequence_with_player.py", [], ["--rates", "30", "--seconds", "3"]),
    ("Saving an edited movie", "flatten_cuts.py", [], ["--repeats", "1", "--seconds", "20"]),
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--readme", help="a Markdown file whose benchmark block is replaced with this run's tables")
    parser.add_argument("--only", help="comma-separated script names to run, the others left out")
    args = parser.parse_args()
    chosen = args.only.split(",") if args.only else None
    parts = ["Run on %s on %s." % (datetime.date.today().isoformat(), machine())]
    for heading, script, full, quick in BENCHMARKS:
        if chosen and script not in chosen:
            continue
        print("== %s (bench/%s)" % (heading, script), flush=True)
        result = subprocess.run([sys.executable, os.path.join(HERE, script)] + (quick if args.quick else full),
                                stdout=subprocess.PIPE, text=True)
        print(result.stdout, flush=True)
        text = result.stdout.rstrip()
        if "|---" not in text:
            text = "```\n%s\n```" % text  # a plain-text table keeps its columns
        if result.returncode != 0:
            text += "\n\n(bench/%s failed with status %d)" % (script, result.returncode)
        parts.append("#### %s (`bench/%s`)\n\n%s" % (heading, script, text))
    if args.readme:
        with open(args.readme) as f:
            readme = f.read()
        start, end = readme.index(BEGIN) + len(BEGIN), readme.index(END)
        with open(args.readme, "w") as f:
            f.write(readme[:start] + "\n" + "\n\n".join(parts) + "\n" + readme[end:])


if __name__ == "__main__":
    main()
