#!/usr/bin/env python3
"""What the two programs cost while they wait: the grabber in each of its waiting states (the
start-up boxes, the Save dialog, waiting for Start Recording, the countdown, recording at 2 and
at 10 frames a second, the completion box) and the player with no movie and paused on one, on
one private Xvfb with openbox.

For each state it prints the share of a core (utime + stime from /proc/PID/stat, or where the
kernel keeps them the finer nanoseconds of /proc/PID/task/*/schedstat), the wake-ups a
second (voluntary and involuntary context switches of all the process's threads, from
/proc/PID/task/*/status), the X server's share of a core over the same seconds (the work the
program's requests give it), and while
recording the CPU milliseconds per bitmap written and how late the bitmaps came after their
timing markers.

    python3 bench/idle_cpu.py [--seconds 3] [--desktop openbox] [--figures FILE]

--figures writes the table's rows as JSON, for bench/all.py's summary.

A benchmark, not a test: it asserts nothing.
"""

import argparse
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from grabber_driver import QUESTION_TITLE, Grabber  # noqa: E402
from movies import make_movie  # noqa: E402
from player_driver import Player  # noqa: E402
from test_grabber_sequence import (CONTROL_CAPTION, COUNT_TITLE, DONE_TITLE, NUMBER_TITLE,  # noqa: E402
                                   RECORD_TITLE, START_LABEL)
from xharness import XSession, wait_until  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
# The countdown lasts five seconds from the click; recording starts as it ends.
COUNTDOWN_SECONDS = 5
RECORD_SECONDS = 12
# A text field's caret stops blinking after this long without input (platform/forms/CaretRest.h).
CARET_REST_SECONDS = 10


class Sample:
    """CPU seconds and context switches of a process at one moment."""

    def __init__(self, pid):
        self.when = time.monotonic()
        with open("/proc/%d/stat" % pid) as stat:
            # The fields after the command name, which may itself hold spaces and parentheses.
            fields = stat.read().rsplit(")", 1)[1].split()
        self.cpu_seconds = (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND
        self.switches = 0
        scheduled_ns = 0
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/status" % (pid, task)) as status:
                    for line in status:
                        if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                            self.switches += int(line.split()[-1])
                with open("/proc/%d/task/%s/schedstat" % (pid, task)) as schedstat:
                    scheduled_ns += int(schedstat.read().split()[0])
            except FileNotFoundError:
                pass  # a thread that ended just now
        # The scheduler's nanoseconds on a CPU, where the kernel keeps them: the clock ticks of
        # stat count a frame of a few milliseconds as a whole tick or as none.
        if scheduled_ns:
            self.cpu_seconds = scheduled_ns / 1e9


def measure(pid, seconds, server_pid, files=None):
    """[core %, wake-ups a second, server core %, CPU ms per file, None] over the next seconds,
    the last left for the lateness of the bitmaps; files counts what the process has written."""
    before, server_before = Sample(pid), Sample(server_pid)
    written_before = files() if files else 0
    time.sleep(seconds)
    after, server_after = Sample(pid), Sample(server_pid)
    wall = after.when - before.when
    cpu_seconds = after.cpu_seconds - before.cpu_seconds
    server_seconds = server_after.cpu_seconds - server_before.cpu_seconds
    written = (files() - written_before) if files else 0
    per_file = 1000 * cpu_seconds / written if written else None
    return [100 * cpu_seconds / wall, (after.switches - before.switches) / wall, 100 * server_seconds / wall,
            per_file, None]


def lateness_ms(folder, count):
    """The median and the largest milliseconds by which the bitmaps after the first were written
    after their markers. The recording base is the whole second in which the countdown ended, and
    the first bitmap, due at once, is written in it; the local timer and the files' times agree
    on whole seconds. Late in the day the timer moves in steps of several milliseconds, so a
    bitmap can show as a few milliseconds early."""
    times = [os.stat(os.path.join(folder, name)).st_mtime_ns / 1e9 for name in sorted(os.listdir(folder))]
    base = int(times[0])
    interval = RECORD_SECONDS / (count - 1)
    late = sorted(1000 * (written - (base + k * interval)) for k, written in enumerate(times) if k > 0)
    return late[len(late) // 2], late[-1]


class Run:
    """One grabber paired with the player, driven through the sequence flow."""

    def __init__(self, session, work_dir, rows, seconds):
        self.session = session
        self.rows = rows
        self.seconds = seconds
        self.target = tempfile.mkdtemp(dir=work_dir, prefix="shots-")
        self.grabber = Grabber(session, ["run.mov"], cwd=work_dir)

    def pid(self):
        return self.grabber.process.pid

    def record(self, state, files=None, seconds=None):
        figures = measure(self.pid(), seconds or self.seconds, self.session.server_process.pid, files)
        self.rows.append(["grabber", state] + figures)

    def shown(self, title):
        return sum(1 for box in self.grabber.boxes() if box[1] == title)

    def record_caret(self, state, shown_at):
        """A box with a text field, while its caret blinks and once it rests."""
        self.record(state + ", caret blinking")
        time.sleep(max(0.0, shown_at + CARET_REST_SECONDS + 0.5 - time.monotonic()))
        self.record(state + ", caret at rest")

    def box(self, title, state=None, text=None):
        """Waits for the box (measuring it when state names it), then answers it."""
        wait_until(lambda: self.shown(title) >= 1, 30, "box %r not shown" % title)
        box = self.grabber.wait_box(title)
        shown_at = time.monotonic()
        self.session.wm_barrier()
        if state and text is not None:
            self.record_caret(state, shown_at)
        elif state:
            self.record(state)
        self.session.activate(box)
        if text:
            self.session.type_text(box, text)
        self.session.key(box, "Return")

    def written(self):
        return len(os.listdir(self.target))

    def sequence(self, count, measured):
        """The prompts with count bitmaps over RECORD_SECONDS; measures the states named in
        measured; returns once the grabber has ended."""
        rate = (count - 1) / RECORD_SECONDS
        self.box(QUESTION_TITLE, "question box" if "boxes" in measured else None)
        self.box(RECORD_TITLE, "input box: record time" if "boxes" in measured else None, str(RECORD_SECONDS))
        self.box(NUMBER_TITLE, "input box: starting number" if "boxes" in measured else None, "1")
        self.box(COUNT_TITLE, "input box: number of bitmaps" if "boxes" in measured else None, str(count))
        dialog = self.session.wait_window(title_regex=r"^Save", pid=self.grabber.process)
        shown_at = time.monotonic()
        self.session.wm_barrier()
        if "boxes" in measured:
            self.record_caret("Save dialog", shown_at)
        self.grabber.save_as(os.path.join(self.target, "shot.bmp"))
        self.session.wait_gone(dialog)
        control = self.session.wait_window(title=CONTROL_CAPTION, pid=self.grabber.process)
        self.session.wm_barrier()
        if "start" in measured:
            self.record("waiting for Start Recording")
        x, y, width, height = (int(v * self.session.desktop.effective_scale) for v in START_LABEL)
        self.session.click_in(control, x + width // 2, y + height // 2)
        clicked = time.monotonic()
        if "countdown" in measured:
            time.sleep(0.3)
            self.record("countdown", seconds=min(self.seconds, COUNTDOWN_SECONDS - 1))
        # A second into the recording, so that the measurement sees frames at their pace.
        time.sleep(max(0.0, clicked + COUNTDOWN_SECONDS + 1 - time.monotonic()))
        self.record("recording %g bitmaps/s" % round(rate, 1), files=self.written)
        recording = self.rows[-1]
        self.box(DONE_TITLE, "completion box" if "boxes" in measured else None)
        self.grabber.exit_status()
        recording[-1] = lateness_ms(self.target, count)


def player_rows(session, work_dir, movie, seconds):
    rows = []
    empty = Player(session, work_dir, [])
    session.wait_window(title_regex=r"Tavrin Zelbo$", pid=empty.process)
    time.sleep(1)
    rows.append(["player", "no movie"] + measure(empty.process.pid, seconds, session.server_process.pid))
    empty.process.kill()
    player = Player(session, work_dir, [movie])
    player.wait_main_window("run.mov - Tavrin Zelbo")
    player.wait_fitted(320, 240)
    time.sleep(1)
    rows.append(["player", "paused on a movie"] + measure(player.process.pid, seconds, session.server_process.pid))
    return rows


def print_table(rows):
    print("%-8s %-44s %7s %11s %9s %11s %19s" % ("program", "state", "core %", "wake-ups/s", "server %", "CPU ms/bmp",
                                                 "late ms median/max"))
    for program, state, core, wakeups, server, per_file, late in rows:
        print("%-8s %-44s %7.1f %11.1f %9.1f %11s %19s" % (program, state, core, wakeups, server,
                                                           "%.1f" % per_file if per_file is not None else "-",
                                                           "%.0f / %.0f" % late if late else "-"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=3, help="length of each measurement")
    parser.add_argument("--desktop", default="openbox")
    parser.add_argument("--figures", help="a file for the table's rows, as JSON")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-idle-") as work_dir, XSession(args.desktop) as session:
        movie = make_movie(os.path.join(work_dir, "run.mov"), size="320x240", fps=25, seconds=24)
        # The player measured on its own first; the one paused on the movie stays for the grabber.
        rows = player_rows(session, work_dir, movie, args.seconds)
        Run(session, work_dir, rows, args.seconds).sequence(2 * RECORD_SECONDS + 1,
                                                              {"boxes", "start", "countdown"})
        Run(session, work_dir, rows, args.seconds).sequence(10 * RECORD_SECONDS + 1, set())
    print_table(rows)
    if args.figures:
        with open(args.figures, "w") as f:
            json.dump(dict(rows=[dict(program=row[0], state=row[1], core_percent=row[2], wakeups=row[3])
                                 for row in rows]), f)


if __name__ == "__main__":
    main()
