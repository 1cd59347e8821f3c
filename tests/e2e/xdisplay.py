"""The private X server behind a session: Xvfb on a free display, or Xwayland under weston, with the
desktop's programs on it, and the programs started there, each in a process group of its own."""

import ctypes
import itertools
import os
import re
import select
import signal
import subprocess
import time

from xproto import XConnection, XError

POLL_SECONDS = 0.05
TOOL_TIMEOUT_SECONDS = 20


def _time_scale():
    """How much longer than on a quiet machine of four cores a program may take to get somewhere.

    TAVRIN_E2E_TIME_SCALE sets it; otherwise it grows as the cores this process may use fall
    below four, and doubles for a sanitized build (TAVRIN_E2E_SANITIZED, which its CTest
    entries set): a loaded machine of two cores running the sanitized programs under a
    compositor is four times as slow, and a deadline is a bound on a fault, not a measurement.
    """
    chosen = os.environ.get("TAVRIN_E2E_TIME_SCALE")
    if chosen:
        return float(chosen)
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    return max(1.0, 4.0 / cores) * (2.0 if os.environ.get("TAVRIN_E2E_SANITIZED") else 1.0)


TIME_SCALE = _time_scale()


def wait_until(predicate, timeout, describe, interval=POLL_SECONDS, scaled=True):
    """Polls predicate until it returns something true and returns that; raises TimeoutError at the deadline.

    describe is a string or a function giving one, called only on failure so that it can report
    the state at that moment. The deadline is timeout times TIME_SCALE unless scaled is False.
    """
    if scaled:
        timeout *= TIME_SCALE
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            message = describe() if callable(describe) else describe
            raise TimeoutError("%s (waited %g s)" % (message, timeout))
        time.sleep(interval)


def wait_until_quietly(predicate, timeout):
    """Like wait_until, but returns False at the deadline instead of raising. The deadline is not
    scaled: these waits see that something does not happen within a while."""
    try:
        return wait_until(predicate, timeout, "", scaled=False)
    except TimeoutError:
        return False


def _die_with_parent():
    """Runs in the child before exec: if the test process dies (a CTest timeout kills it), so does the child."""
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        pr_set_pdeathsig = 1
        libc.prctl(pr_set_pdeathsig, signal.SIGTERM, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _kill_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


class Process:
    """A program the session started, alone in its own process group, output going to files."""

    _started = itertools.count(1)

    def __init__(self, argv, env, log_dir, cwd=None, capture=True, pass_fds=()):
        self.argv = [str(arg) for arg in argv]
        stem = "%d-%s" % (next(Process._started), os.path.basename(self.argv[0]))
        self.stdout_path = os.path.join(log_dir, stem + ".out")
        self.stderr_path = os.path.join(log_dir, stem + ".err")
        self._texts = None
        self._reaped = False
        out = open(self.stdout_path, "wb") if capture else None
        err = open(self.stderr_path, "wb") if capture else None
        try:
            self._popen = subprocess.Popen(self.argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                           stderr=err, start_new_session=True, preexec_fn=_die_with_parent,
                                           pass_fds=pass_fds)
        finally:
            for f in (out, err):
                if f is not None:
                    f.close()
        self.pid = self._popen.pid

    def __repr__(self):
        return "Process(%r, pid=%d)" % (self.argv, self.pid)

    @property
    def returncode(self):
        """Exit status once it has ended (negative: killed by that signal), else None."""
        if self._reaped:
            return self._popen.returncode
        # WNOWAIT leaves an ended program a zombie: its pid, and so its process group, cannot be
        # handed to an unrelated program before the group has been killed and the zombie reaped.
        info = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if info is None or info.si_pid == 0:
            return None
        return info.si_status if info.si_code == os.CLD_EXITED else -info.si_status

    def running(self):
        return self.returncode is None

    def wait(self, timeout=20):
        """Waits for the program to end and returns its exit status (negative: killed by that signal).
        The deadline is timeout times TIME_SCALE."""
        timeout *= TIME_SCALE
        deadline = time.monotonic() + timeout
        while self.returncode is None:
            if time.monotonic() >= deadline:
                raise TimeoutError("%s (pid %d) still running after %g s; stderr so far:\n%s"
                                   % (self.argv[0], self.pid, timeout, self.stderr_text()[-2000:]))
            time.sleep(0.01)
        return self.returncode

    def kill(self):
        """SIGKILL to the program and everything it started; returns the exit status."""
        if not self._reaped:
            _kill_group(self.pid, signal.SIGKILL)
            self._popen.wait()
            self._reaped = True
        return self._popen.returncode

    def terminate(self, grace_seconds=3):
        """SIGTERM to the process group, SIGKILL to what is left of it after the grace time."""
        if not self._reaped:
            _kill_group(self.pid, signal.SIGTERM)
            try:
                self.wait(grace_seconds)
            except TimeoutError:
                pass
        # Children that ignored the request, or outlived the program, must not outlive the test.
        return self.kill()

    def _read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def stdout_text(self):
        return self._texts[0] if self._texts else self._read(self.stdout_path)

    def stderr_text(self):
        return self._texts[1] if self._texts else self._read(self.stderr_path)

    def _keep_output(self):
        """Keeps the output in memory, so that it can still be read after the session's files are gone."""
        if self._texts is None:
            self._texts = (self.stdout_text(), self.stderr_text())


class PrivateDisplay:
    """An X server on a free display with a desktop on it, and a connection for the harness's own queries.

    The server is Xvfb, or Xwayland under weston. desktop (an xdesktop.Desktop) starts its own
    programs through the steps below: start_xvfb or connect, run, and the waits on the window
    manager and the compositor, each for something the server shows, under the deadline.
    """

    def __init__(self, work_dir, log_dir, desktop, width=1280, height=1024, depth=24, timeout=20):
        self.work_dir, self.log_dir = work_dir, log_dir
        self.desktop = desktop
        self.width, self.height, self.depth = width, height, depth
        self.timeout = timeout
        self.display = None
        self.env = None
        self.x = None
        self.server = None
        self.wm_process = None
        self.supported = frozenset()
        self._programs = []

    def start(self):
        self.desktop.start_on(self)
        return self

    def close(self):
        """Stops the desktop's programs, newest first, and then the server; the session's own programs go first."""
        for process in reversed(self._programs):
            process.terminate(grace_seconds=2)
            process._keep_output()
        self._programs = []
        if self.x is not None:
            self.x.close()
            self.x = None
        if self.server is not None:
            self.server.terminate(grace_seconds=5)
            self.server._keep_output()
            self._remove_stale_lock()

    def _remove_stale_lock(self):
        # A server that had to be killed cannot remove its lock file, which would keep the number taken.
        if self.display is None:
            return
        lock = "/tmp/.X%s-lock" % self.display.lstrip(":")
        try:
            with open(lock) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            return
        if owner == self.server.pid:
            for path in (lock, "/tmp/.X11-unix/X" + self.display.lstrip(":")):
                try:
                    os.unlink(path)
                except OSError:
                    pass

    # Steps for the desktop ------------------------------------------------------------------

    def private_dir(self, name):
        """A folder of the session's own (mode 0700, as XDG_RUNTIME_DIR must be), made on first use."""
        path = os.path.join(self.work_dir, name)
        os.makedirs(path, mode=0o700, exist_ok=True)
        return path

    def run(self, argv, env, package, pass_fds=(), server=False):
        """Starts one of the desktop's programs; a program that is not installed fails the session.

        A server (Xvfb, weston) is stopped after everything else; other programs are stopped,
        newest first, before it.
        """
        try:
            process = Process(argv, env=env, log_dir=self.log_dir, pass_fds=pass_fds)
        except FileNotFoundError:
            raise RuntimeError("%s is not installed (Debian package %s; scripts/install-deps.sh installs it)"
                               % (argv[0], package)) from None
        if server:
            self.server = process
        else:
            self._programs.append(process)
        return process

    def read_line(self, read_end, process):
        """The first line a program writes into the pipe it was given, such as a display number or a bus address."""
        text = b""
        deadline = time.monotonic() + self.timeout * TIME_SCALE
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not process.running():
                raise RuntimeError("%s did not start (exit status %s); log:\n%s"
                                   % (process.argv[0], process.returncode, process.stderr_text()))
            ready, _, _ = select.select([read_end], [], [], min(remaining, 0.2))
            if ready:
                chunk = os.read(read_end, 256)
                if not chunk:
                    # The program closed its end without a line; it is exiting, which the next round reports.
                    time.sleep(POLL_SECONDS)
                text += chunk
        return text.decode().strip()

    def start_xvfb(self):
        self._start_server(["Xvfb", "-screen", "0", "%dx%dx%d" % (self.width, self.height, self.depth), "-nolisten",
                            "tcp", "-noreset"], "xvfb")

    def _start_server(self, argv, name):
        """Starts the X server (argv without -displayfd), learns its display number and connects."""
        read_end, write_end = os.pipe()
        try:
            server = self.run(argv[:1] + ["-displayfd", str(write_end)] + argv[1:], self.base_env(), name,
                              pass_fds=(write_end,), server=True)
            os.close(write_end)
            write_end = None
            number = int(self.read_line(read_end, server))
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.connect(":%d" % number)

    def start_xorg_monitors(self, monitors):
        """Xorg's dummy driver: that many monitors of width x height side by side, each an output of
        its own as RandR (and Xinerama, which the server answers from it) tells them, the first
        the primary one. Xvfb has one output only, and lays the screens of its own Xinerama all at
        the same place."""
        config_path = os.path.join(self.work_dir, "xorg-monitors.conf")
        with open(config_path, "w") as f:
            f.write(_xorg_monitors_config(monitors, self.width, self.height, self.depth))
        self._start_server(["Xorg", "-config", config_path, "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
                            "-logfile", os.path.join(self.log_dir, "xorg.log")], "xorg")
        mode = "%dx%d" % (self.width, self.height)
        for n in range(1, monitors):
            for argv in (["xrandr", "--addmode", "DUMMY%d" % n, mode],
                         ["xrandr", "--output", "DUMMY%d" % n, "--mode", mode, "--right-of", "DUMMY%d" % (n - 1)]):
                subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, check=True, capture_output=True,
                               timeout=TOOL_TIMEOUT_SECONDS)
        wait_until(lambda: self._monitor_count() == monitors, self.timeout,
                   lambda: "the X server shows %d monitors, not %d" % (self._monitor_count(), monitors))

    def _monitor_count(self):
        result = subprocess.run(["xrandr", "--listmonitors"], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=TOOL_TIMEOUT_SECONDS)
        match = re.match(r"Monitors: (\d+)", result.stdout)
        return int(match.group(1)) if match else 0

    def connect(self, display, env_extra=None):
        """Takes display as the session's, once its server answers; env_extra goes to every program started on it."""
        self.display = display
        self.env = dict(self.base_env(), DISPLAY=display, **(env_extra or {}))
        wait_until(self._server_answers, self.timeout,
                   lambda: "the X server on %s does not answer xdpyinfo; log:\n%s"
                   % (self.display, self.server.stderr_text()))
        self.x = XConnection(self.display)

    def _server_answers(self):
        if not self.server.running():
            raise RuntimeError("%s exited with status %s; log:\n%s"
                               % (self.server.argv[0], self.server.returncode, self.server.stderr_text()))
        result = subprocess.run(["xdpyinfo"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=TOOL_TIMEOUT_SECONDS)
        return result.returncode == 0

    @staticmethod
    def base_env():
        env = os.environ.copy()
        # The private server has no authorisation; a cookie file or a Wayland session of the
        # machine must not send programs elsewhere.
        for name in ("XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"):
            env.pop(name, None)
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def merge_resources(self, text):
        """Adds lines such as 'Xft.dpi: 144' to the X resources, as a desktop's settings do at log-in."""
        subprocess.run(["xrdb", "-nocpp", "-merge"], input=text.encode(), env=self.env, capture_output=True,
                       check=True, timeout=TOOL_TIMEOUT_SECONDS)

    def resources(self):
        """The X resources on the root window as a dict of name to value."""
        prop = self.x.get_property(self.x.root, "RESOURCE_MANAGER")
        text = prop[2].decode("latin-1") if prop else ""
        return {name.strip(): value.strip() for name, _, value in
                (line.partition(":") for line in text.splitlines()) if value}

    # Waits on the window manager and the compositor -----------------------------------------

    def wait_for_manager(self, process):
        """Returns once the manager process has announced itself and managed a window of ours."""
        name = os.path.basename(process.argv[0])
        wait_until(lambda: self._manager_announced(process), self.timeout,
                   lambda: "%s did not take over %s (exit status %s); log:\n%s"
                   % (name, self.display, process.returncode, process.stderr_text()))
        self.wm_process = process
        self._wait_until_wm_manages(name)
        self.supported = frozenset(self.x.atom_name(atom)
                                   for atom in self.x.get_cardinals(self.x.root, "_NET_SUPPORTED") or [])

    def _manager_announced(self, process):
        if not process.running():
            raise RuntimeError("%s exited with status %s; log:\n%s"
                               % (process.argv[0], process.returncode, process.stderr_text()))
        check = self.x.get_cardinals(self.x.root, "_NET_SUPPORTING_WM_CHECK")
        if not check:
            return False
        try:
            # The property on the check window itself tells a live manager from a stale root property.
            return self.x.get_cardinals(check[0], "_NET_SUPPORTING_WM_CHECK") == check[:1]
        except XError:
            return False

    def _wait_until_wm_manages(self, name):
        """Returns once the manager has managed a window of ours.

        A manager may announce itself before it handles map requests (openbox does), and a window
        mapped in that gap stays unmapped for good, so a program started right away could never
        appear. The probe is mapped again until the manager takes it, which ICCCM's WM_STATE on it
        shows with every manager. Then it goes, and with it the frame the manager gave it, so that
        no screenshot shows the frame.
        """
        probe = self.x.create_window(0, 0, 16, 16)
        frame = None
        try:
            def managed():
                if self.x.get_property(probe, "WM_STATE") is not None:
                    return True
                self.x.map_window(probe)
                return wait_until_quietly(lambda: self.x.get_property(probe, "WM_STATE") is not None, 0.2)
            wait_until(managed, self.timeout, "%s never managed a window on %s" % (name, self.display))
            frame = self.x.query_tree(probe)[0]
        finally:
            self.x.destroy_window(probe)
        wait_until(lambda: probe not in (self.x.get_cardinals(self.x.root, "_NET_CLIENT_LIST") or []),
                   self.timeout, "%s kept the probe window in its client list" % name)
        if frame not in (None, self.x.root):
            wait_until(lambda: self._window_gone(frame), self.timeout, "%s kept the probe's frame" % name)

    def _window_gone(self, window):
        try:
            self.x.window_attributes(window)
            return False
        except XError as error:
            if error.window_gone:
                return True
            raise

    def wait_for_selection(self, selection, process):
        """Returns once some window owns the selection: _NET_WM_CM_S0 for a compositor, _XSETTINGS_S0 for settings."""
        def owned():
            if not process.running():
                raise RuntimeError("%s exited with status %s; log:\n%s"
                                   % (process.argv[0], process.returncode, process.stderr_text()))
            return self.x.selection_owner(selection) != 0
        wait_until(owned, self.timeout, lambda: "%s did not take %s on %s; log:\n%s"
                   % (os.path.basename(process.argv[0]), selection, self.display, process.stderr_text()))

    def manager_barrier(self):
        """Returns once the window manager has handled everything that happened before the call.

        A manager works through its events in order, so when it has answered a request sent now,
        it has also finished with, say, a window that was mapped a moment ago and that it was about
        to focus. The request is _NET_REQUEST_FRAME_EXTENTS where the manager offers it (openbox,
        xfwm4, mutter); weston's offers no such request, and answers _NET_WM_STATE instead, by
        writing the state it keeps for a window onto it, unmapped windows included.
        """
        if self.wm_process is None:
            return
        probe = self.x.create_window(-10, -10, 1, 1)
        try:
            if "_NET_REQUEST_FRAME_EXTENTS" in self.supported:
                self.x.send_client_message(probe, "_NET_REQUEST_FRAME_EXTENTS", [])
                answered = "_NET_FRAME_EXTENTS"
            elif os.path.basename(self.wm_process.argv[0]) in ("kwin_x11", "i3"):
                # Neither offers a request that an unmapped window gets an answer to; a resize of
                # one that it does not manage, every manager that redirects the root's children
                # carries out in its turn.
                self.x.resize_window(probe, 2, 2)
                wait_until(lambda: self.x.geometry(probe)[2:4] == (2, 2), self.timeout,
                           "%s did not carry out the probe's resize" % os.path.basename(self.wm_process.argv[0]),
                           interval=0.005)
                return
            elif "_NET_WM_STATE_FULLSCREEN" in self.supported:
                add = 1
                self.x.send_client_message(probe, "_NET_WM_STATE",
                                           [add, self.x.intern_atom("_NET_WM_STATE_FULLSCREEN"), 0, 1])
                answered = "_NET_WM_STATE"
            else:
                raise RuntimeError("the window manager offers no request to wait on: %s" % sorted(self.supported))
            name = os.path.basename(self.wm_process.argv[0])
            wait_until(lambda: self.x.get_property(probe, answered) is not None, self.timeout,
                       "%s did not answer with %s" % (name, answered), interval=0.005)
        finally:
            self.x.destroy_window(probe)


def _xorg_monitors_config(monitors, width, height, depth):
    """An xorg.conf of the dummy driver: one X screen wide enough for that many monitors side by
    side, the first of its outputs showing the left one."""
    # The dummy driver shows any mode its monitor's ranges admit; these timings are the usual
    # blanking around the picture at 60 Hz or so.
    clock = (width + 408) * (height + 42) * 60 / 1e6
    modeline = '"%dx%d" %.2f %d %d %d %d %d %d %d %d' % (width, height, clock, width, width + 48, width + 160,
                                                           width + 408, height, height + 1, height + 4, height + 42)
    return ('Section "ServerFlags"\n  Option "DontVTSwitch" "true"\n  Option "AutoAddDevices" "false"\nEndSection\n'
            'Section "Device"\n  Identifier "card"\n  Driver "dummy"\n  VideoRam %d\nEndSection\n'
            'Section "Monitor"\n  Identifier "monitor"\n  HorizSync 1.0-10000.0\n  VertRefresh 1.0-1000.0\n'
            '  Modeline %s\nEndSection\n'
            'Section "Screen"\n  Identifier "screen"\n  Device "card"\n  Monitor "monitor"\n  DefaultDepth %d\n'
            '  SubSection "Display"\n    Depth %d\n    Modes "%dx%d"\n    Virtual %d %d\n  EndSubSection\n'
            'EndSection\n' % (monitors * width * height * 4 // 1024 + 1024, modeline, depth, depth, width, height,
                                monitors * width, height))
