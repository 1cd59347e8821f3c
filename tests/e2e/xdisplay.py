"""The private X server behind a session: Xvfb on a free display, openbox on it if wanted,
and the programs started there, each in a process group of its own."""

import ctypes
import itertools
import os
import select
import signal
import subprocess
import time

from xproto import XConnection, XError

POLL_SECONDS = 0.05
TOOL_TIMEOUT_SECONDS = 20


def wait_until(predicate, timeout, describe, interval=POLL_SECONDS):
    """Polls predicate until it returns something true and returns that; raises TimeoutError at the deadline.

    describe is a string or a function giving one, called only on failure so that it can report
    the state at that moment.
    """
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
    """Like wait_until, but returns False at the deadline instead of raising."""
    try:
        return wait_until(predicate, timeout, "")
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
        """Waits for the program to end and returns its exit status (negative: killed by that signal)."""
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


# openbox's stock behaviour for what tests touch (new windows get the focus, smart placement,
# title-bar moves, edge resizes, the title-bar buttons) without menus, extra desktops, iconify
# animations or resize popups, which would only put surprises on screenshots.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse><underMouse>no</underMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout><animateIconify>no</animateIconify></theme>
  <desktops><number>1</number><popupTime>0</popupTime></desktops>
  <resize><drawContents>yes</drawContents><popupShow>Never</popupShow></resize>
  <keyboard><keybind key="A-F4"><action name="Close"/></keybind></keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold><doubleClickTime>500</doubleClickTime>
    <context name="Frame">
      <mousebind button="A-Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="A-Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
      <mousebind button="Left" action="DoubleClick"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Titlebar Top Right Bottom Left TLCorner TRCorner BRCorner BLCorner Client Icon">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Top">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>top</edge></action></mousebind>
    </context>
    <context name="Left">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>left</edge></action></mousebind>
    </context>
    <context name="Right">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>right</edge></action></mousebind>
    </context>
    <context name="Bottom">
      <mousebind button="Left" action="Drag"><action name="Resize"><edge>bottom</edge></action></mousebind>
    </context>
    <context name="TRCorner BRCorner TLCorner BLCorner">
      <mousebind button="Left" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Iconify"><mousebind button="Left" action="Click"><action name="Iconify"/></mousebind></context>
    <context name="Maximize">
      <mousebind button="Left" action="Click"><action name="ToggleMaximize"/></mousebind>
    </context>
    <context name="Close"><mousebind button="Left" action="Click"><action name="Close"/></mousebind></context>
  </mouse>
</openbox_config>
"""


class PrivateDisplay:
    """Xvfb, and openbox unless wm is false, with a connection for the harness's own queries."""

    def __init__(self, work_dir, log_dir, wm=True, width=1280, height=1024, depth=24, timeout=20):
        self.work_dir, self.log_dir = work_dir, log_dir
        self.wm = wm
        self.width, self.height, self.depth = width, height, depth
        self.timeout = timeout
        self.display = None
        self.env = None
        self.x = None
        self.server = None
        self.wm_process = None

    def start(self):
        self._start_server()
        if self.wm:
            self._start_openbox()
        return self

    def close(self):
        """Stops openbox and then the server; programs on the display should have been stopped first."""
        if self.wm_process is not None:
            self.wm_process.terminate(grace_seconds=2)
            self.wm_process._keep_output()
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

    def _start_server(self):
        read_end, write_end = os.pipe()
        try:
            self.server = Process(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   "%dx%dx%d" % (self.width, self.height, self.depth),
                                   "-nolisten", "tcp", "-noreset"],
                                  env=self._base_env(), log_dir=self.log_dir, pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = self._read_display_number(read_end)
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        self.display = ":%d" % number
        self.env = self._base_env()
        self.env["DISPLAY"] = self.display
        wait_until(self._server_answers, self.timeout,
                   lambda: "Xvfb on %s does not answer xdpyinfo; log:\n%s" % (self.display, self.server.stderr_text()))
        self.x = XConnection(self.display)

    def _read_display_number(self, read_end):
        text = b""
        deadline = time.monotonic() + self.timeout
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not self.server.running():
                raise RuntimeError("Xvfb did not start (exit status %s); log:\n%s"
                                   % (self.server.returncode, self.server.stderr_text()))
            ready, _, _ = select.select([read_end], [], [], min(remaining, 0.2))
            if ready:
                chunk = os.read(read_end, 64)
                if not chunk:
                    # The server closed its end without a number; it is exiting, which the next round reports.
                    time.sleep(POLL_SECONDS)
                text += chunk
        return int(text.strip())

    def _server_answers(self):
        result = subprocess.run(["xdpyinfo"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=TOOL_TIMEOUT_SECONDS)
        return result.returncode == 0

    @staticmethod
    def _base_env():
        env = os.environ.copy()
        # The private server has no authorisation; a cookie file or a Wayland session of the
        # machine must not send programs elsewhere.
        for name in ("XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"):
            env.pop(name, None)
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def _start_openbox(self):
        config_home = os.path.join(self.work_dir, "config")
        os.makedirs(config_home)
        rc_path = os.path.join(self.work_dir, "openbox-rc.xml")
        with open(rc_path, "w") as f:
            f.write(OPENBOX_RC)
        env = dict(self.env, XDG_CONFIG_HOME=config_home, XDG_CACHE_HOME=os.path.join(self.work_dir, "cache"))
        self.wm_process = Process(["openbox", "--config-file", rc_path, "--sm-disable"], env=env,
                                  log_dir=self.log_dir)
        wait_until(self._wm_ready, self.timeout,
                   lambda: "openbox did not take over %s (exit status %s); log:\n%s"
                   % (self.display, self.wm_process.returncode, self.wm_process.stderr_text()))
        self._wait_until_wm_manages()

    def _wait_until_wm_manages(self):
        """Returns once openbox has managed a window of ours.

        openbox announces itself before it handles map requests, and a window mapped in that gap
        stays unmapped for good, so a program started right away could never appear. The probe is
        mapped again until openbox takes it.
        """
        probe = self.x.create_window(0, 0, 16, 16)
        try:
            def managed():
                if self.x.get_property(probe, "WM_STATE") is not None:
                    return True
                self.x.map_window(probe)
                return wait_until_quietly(lambda: self.x.get_property(probe, "WM_STATE") is not None, 0.2)
            wait_until(managed, self.timeout, "openbox never managed a window on %s" % self.display)
        finally:
            self.x.destroy_window(probe)
        wait_until(lambda: probe not in (self.x.get_cardinals(self.x.root, "_NET_CLIENT_LIST") or []),
                   self.timeout, "openbox kept the probe window in its client list")

    def _wm_ready(self):
        if not self.wm_process.running():
            raise RuntimeError("openbox exited with status %s; log:\n%s"
                               % (self.wm_process.returncode, self.wm_process.stderr_text()))
        check = self.x.get_cardinals(self.x.root, "_NET_SUPPORTING_WM_CHECK")
        if not check:
            return False
        try:
            # The property on the check window itself tells a live manager from a stale root property.
            return self.x.get_cardinals(check[0], "_NET_SUPPORTING_WM_CHECK") == check[:1]
        except XError:
            return False
