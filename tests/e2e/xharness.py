#!/usr/bin/env python3
"""End-to-end harness: the real programs under a private Xvfb, driven the way a person would.

    with XSession() as session:                 # Xvfb + openbox; XSession("none") for no manager
        player = session.spawn([bin_path("tavrin"), movie_path])
        wid = session.wait_window(title_regex=r"clip", pid=player)
        session.key(wid, "space")
        picture = session.grab_window(wid)      # an Image of the window's pixels

What a session offers:
    programs   spawn(argv, cwd, env_extra) -> Process: wait(timeout), kill(), terminate(),
               returncode, stdout_text(), stderr_text()
    windows    windows(), wait_window(title, title_regex, pid), title(wid), wait_title(wid, text),
               wait_gone(wid), window_pid(wid), close_window(wid)
    geometry   client_rect(wid), frame_extents(wid), outer_rect(wid), child_windows(wid), pointer()
    input      activate(wid), key(wid, *keys), type_text(wid, text), give_key_to(character), move(x, y),
               click(x, y, button), drag(x0, y0, x1, y1, steps)
    pixels     grab(x, y, w, h), grab_window(wid), screenshot(png_path); Image, psnr, equal,
               count_different, load_bmp, load_ppm from ximage

The desktop is a name or an xdesktop.Desktop: "openbox" (the default), "none", "xfwm4",
"xfwm4+compositor", "mutter", "openbox+xcompmgr", "openbox+picom", "weston", each with an
optional scale ("openbox@1.5", or scale=1.5, scale_how="xft" | "qt" | "both"); wm=True and
wm=False still name openbox and none; TAVRIN_E2E_DESKTOP names the desktop of sessions that name
none. Under weston the server is rootless Xwayland, which serves no pixels of the root window:
grab_window reads the window's own pixels (windows above it left out), grab() and screenshot()
show weston's whole output (its own coordinates, not X's), and a rectangle of the screen cannot
be grabbed. Headless weston takes no input either (its seat has no keyboard to focus, and
Xwayland aborts on XTEST pointer events): activate, key, type_text, move, click and drag refuse.

Every wait polls against a deadline and fails with a TimeoutError that says what was
on the screen. Everything the session started is killed when it closes, however the
test ended. As a program:

    python3 tests/e2e/xharness.py run [--desktop NAME | --no-wm] [--size WxH] [--seconds N] [--screenshot out.png] \
        -- CMD ...
"""

import argparse
import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

if os.path.dirname(os.path.abspath(__file__)) not in sys.path:
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from xdesktop import DESKTOPS, Desktop, weston_screenshot  # noqa: E402,F401
from xdisplay import (POLL_SECONDS, TOOL_TIMEOUT_SECONDS, PrivateDisplay, Process,  # noqa: E402,F401
                      wait_until, wait_until_quietly)
from xproto import MAP_STATE_VIEWABLE, XError  # noqa: E402
from ximage import (Image, count_different, decode_xrgb32, decode_xwd, equal, load_bmp,  # noqa: E402,F401
                    load_ppm, mean_squared_error, psnr)

# The keysyms of the key names the tests press, as xdotool names them; a single character is its own.
_KEYSYMS = {"Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "BackSpace": 0xFF08, "space": 0x20,
            "Left": 0xFF51, "Up": 0xFF52, "Right": 0xFF53, "Down": 0xFF54, "Home": 0xFF50, "End": 0xFF57}
_SHIFT_MASK = 1
_KEY_DELAY_SECONDS = 0.03
_MODIFIER_MASKS = {"shift": 1, "ctrl": 4, "alt": 8}

_REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bin_path(name):
    """Path of a program the build made: $TAVRIN_BIN_DIR (set by CTest), else build/bin in the source tree."""
    return os.path.join(os.environ.get("TAVRIN_BIN_DIR") or os.path.join(_REPO_ROOT, "build", "bin"), name)


def skip_or_fail_in_ci(test, reason):
    """Skips a case that needs a tool or a right this machine lacks; under CI (CI=true), where the
    project's own scripts install every tool and CI runs as root, the same lack is an install
    fault, and the case fails."""
    if os.environ.get("CI") == "true":
        test.fail("%s (under CI=true a missing tool or right is an install fault)" % reason)
    test.skipTest(reason)


def project_version():
    """The version the project's CMakeLists.txt gives in project(... VERSION ...)."""
    with open(os.path.join(_REPO_ROOT, "CMakeLists.txt")) as cmake:
        return re.search(r"^project\(\S+ VERSION (\S+)", cmake.read(), re.M).group(1)


def run_without_display(name, args, stdout=subprocess.PIPE, timeout=30):
    """Runs a program the build made with no display to reach: no X or Wayland display named and
    no platform chosen for Qt. Returns the CompletedProcess, its output as text."""
    hidden = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM")
    env = {key: value for key, value in os.environ.items() if key not in hidden}
    return subprocess.run([bin_path(name)] + list(args), env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


def check_option_answers(test, name, cases):
    """Runs the program without a display on each case (args, status, "stdout" or "stderr", the
    first line said there) and checks that the other stream stays silent and that an error is
    one line."""
    for args, status, stream, first_line in cases:
        with test.subTest(args=args):
            result = run_without_display(name, args)
            test.assertEqual(result.returncode, status, result.stderr)
            said = result.stdout if stream == "stdout" else result.stderr
            silent = result.stderr if stream == "stdout" else result.stdout
            test.assertEqual(said.splitlines()[0], first_line)
            test.assertEqual(silent, "")
            if stream == "stderr":
                test.assertEqual(len(said.splitlines()), 1)


def check_unwritable_answer_fails(test, name):
    """--help and --version into a full device: status 1 and a line that says why."""
    for option in ("--help", "--version"):
        with test.subTest(option), open("/dev/full", "w") as full:
            result = run_without_display(name, [option], stdout=full)
            test.assertEqual(result.returncode, 1)
            test.assertEqual(result.stderr, "%s: cannot write the answer: No space left on device\n" % name)


def _decode_text_property(prop):
    type_name, fmt, value = prop
    if fmt != 8:
        return ""
    value = value.rstrip(b"\0")
    if type_name == "UTF8_STRING":
        return value.decode("utf-8", "replace")
    # STRING is Latin-1, and so is the ASCII subset of COMPOUND_TEXT that toolkits use for titles.
    return value.decode("latin-1")


def _desktop(desktop, wm, scale, scale_how):
    if isinstance(desktop, bool):
        desktop, wm = None, desktop
    if desktop is None:
        desktop = "none" if wm is False else os.environ.get("TAVRIN_E2E_DESKTOP") or "openbox"
    if not isinstance(desktop, Desktop):
        desktop = Desktop.parse(desktop)
    changes = {key: value for key, value in (("scale", scale), ("scale_how", scale_how)) if value is not None}
    return dataclasses.replace(desktop, **changes) if changes else desktop


class XSession:
    """A private X server with a desktop on it (openbox by default), for one test or one group of tests.

    desktop is a name such as "xfwm4+compositor" or "openbox@1.5", or an xdesktop.Desktop; scale
    and scale_how change its scale. wm=True and wm=False, from before there was a choice, name
    openbox and no manager. TAVRIN_E2E_DESKTOP in the environment names another desktop for the
    sessions that name none (wm=True among them), so that whole test modules can run on it.
    """

    def __init__(self, desktop=None, width=1280, height=1024, depth=24, timeout=20, wm=None, scale=None,
                 scale_how=None):
        self.desktop = _desktop(desktop, wm, scale, scale_how)
        # Whether some window manager runs: what tests ask when frames or focus rules matter.
        self.wm = self.desktop.has_manager
        self.width, self.height, self.depth = width, height, depth
        self.timeout = timeout
        self.display = None
        self.env = None
        self.tmp_dir = None
        self._private_display = None
        self._x = None
        self._keyboard = None
        self._drawn = set()
        self._processes = []

    # Lifetime -------------------------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def start(self):
        self.tmp_dir = tempfile.mkdtemp(prefix="xharness-")
        self._log_dir = os.path.join(self.tmp_dir, "logs")
        os.mkdir(self._log_dir)
        self._private_display = PrivateDisplay(self.tmp_dir, self._log_dir, self.desktop, self.width, self.height,
                                               self.depth, self.timeout)
        try:
            self._private_display.start()
        except BaseException:
            self.close()
            raise
        private = self._private_display
        self.display, self.env, self._x = private.display, private.env, private.x
        return self

    def close(self):
        """Kills everything the session started, the X server last, and removes its files."""
        for process in reversed(self._processes):
            process.terminate(grace_seconds=2)
            process._keep_output()
        self._processes = []
        if self._private_display is not None:
            self._private_display.close()
            self._x = None
        if self.tmp_dir is not None:
            shutil.rmtree(self.tmp_dir, ignore_errors=True)
            self.tmp_dir = None

    @property
    def server_process(self):
        """The X server's process: Xvfb, or weston, which runs Xwayland."""
        return self._private_display.server

    @property
    def wm_process(self):
        """The window manager's process (weston's under weston), None without a window manager."""
        return self._private_display.wm_process

    def wm_barrier(self):
        """Returns once the window manager has handled everything that happened before the call.

        A window that appeared a moment ago may still be about to be placed or focused; after the
        barrier it has been. Without a manager this returns at once.
        """
        self._private_display.manager_barrier()

    def wm_supports(self, name):
        """Whether the window manager lists the EWMH atom in _NET_SUPPORTED ("_NET_CLIENT_LIST")."""
        return name in self._private_display.supported

    def wm_name(self):
        """The name the running window manager gives itself, or None without one."""
        check = self._x.get_cardinals(self._x.root, "_NET_SUPPORTING_WM_CHECK")
        if not check:
            return None
        prop = self._x.get_property(check[0], "_NET_WM_NAME")
        return _decode_text_property(prop) if prop else None

    # Programs --------------------------------------------------------------------------------

    def spawn(self, argv, cwd=None, env_extra=None, capture=True):
        """Starts a program on this display; it is killed with its children when the session closes."""
        env = dict(self.env)
        env.update({key: str(value) for key, value in (env_extra or {}).items()})
        process = Process(argv, env=env, log_dir=self._log_dir, cwd=cwd, capture=capture)
        self._processes.append(process)
        return process

    # Windows ---------------------------------------------------------------------------------

    def _client_candidates(self):
        # The manager's own list holds the client windows, not its frames, bottom to top. xfwm4
        # writes it at its first restacking, so a single window is in the plain list alone.
        for name in ("_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"):
            listed = self._x.get_cardinals(self._x.root, name) if self.wm_supports(name) else None
            if listed is not None:
                return listed
        tops = self._x.query_tree(self._x.root)[1]
        if not self.wm:
            return tops
        return [client for client in map(self._client_in, tops) if client is not None]

    def _client_in(self, top):
        """The client window in a frame, found as ICCCM says: the first window with WM_STATE at or below it.

        This is for managers that keep no client list (weston's); None for the manager's own
        windows, which hold no client.
        """
        pending = [top]
        try:
            while pending:
                window = pending.pop(0)
                if self._x.get_property(window, "WM_STATE") is not None:
                    return window
                pending.extend(self._x.query_tree(window)[1])
        except XError as error:
            if not error.window_gone:
                raise
        return None

    def _is_visible_client(self, wid):
        map_state, override_redirect = self._x.window_attributes(wid)
        if map_state != MAP_STATE_VIEWABLE or override_redirect:
            return False
        return self._name_property(wid) is not None

    def _name_property(self, wid):
        return self._x.get_property(wid, "_NET_WM_NAME") or self._x.get_property(wid, "WM_NAME")

    def windows(self):
        """(id, title) of every visible top-level client window, bottom of the stack first."""
        found = []
        for wid in self._client_candidates():
            try:
                if self._is_visible_client(wid):
                    found.append((wid, self.title(wid)))
            except XError as error:
                if not error.window_gone:
                    raise
        return found

    def _describe_windows(self):
        listed = ", ".join("0x%x %r" % (wid, title) for wid, title in self.windows())
        return "windows present: " + (listed or "none")

    def window_pid(self, wid):
        pids = self._x.get_cardinals(wid, "_NET_WM_PID")
        return pids[0] if pids else None

    def is_transient(self, wid):
        """Whether the window says it belongs to another (WM_TRANSIENT_FOR), as a dialog or a box does."""
        return self._x.get_property(wid, "WM_TRANSIENT_FOR") is not None

    def title(self, wid):
        """The window's title: _NET_WM_NAME when it has one, else WM_NAME; '' without either."""
        prop = self._name_property(wid)
        return _decode_text_property(prop) if prop else ""

    def wait_window(self, title=None, title_regex=None, pid=None, timeout=20):
        """The id of a visible top-level window matching every given condition (topmost if several).

        pid may be a Process; it is compared with the window's _NET_WM_PID.
        """
        pattern = re.compile(title_regex) if title_regex is not None else None
        if isinstance(pid, Process):
            pid = pid.pid

        def matches(wid, window_title):
            return ((title is None or window_title == title)
                    and (pattern is None or pattern.search(window_title))
                    and (pid is None or self.window_pid(wid) == pid))

        def find():
            for wid, window_title in reversed(self.windows()):
                try:
                    if matches(wid, window_title):
                        return wid
                except XError:
                    pass
            return None

        wanted = ", ".join("%s=%r" % item for item in
                           (("title", title), ("title_regex", title_regex), ("pid", pid)) if item[1] is not None)
        wid = wait_until(find, timeout, lambda: "no window with %s; %s" % (wanted or "any title",
                                                                          self._describe_windows()))
        # The manager may still be placing or focusing the window it has just shown.
        self.wm_barrier()
        return wid

    def wait_title(self, wid, text, timeout=20):
        """Waits until the title equals text (or, for a compiled pattern, matches it) and returns it."""
        def check():
            current = self.title(wid)
            ok = text.search(current) if isinstance(text, re.Pattern) else current == text
            return current if ok else None

        def describe():
            return "window 0x%x has title %r, not %r" % (wid, self.title(wid), getattr(text, "pattern", text))
        return wait_until(check, timeout, describe)

    def is_visible(self, wid):
        try:
            return self._x.window_attributes(wid)[0] == MAP_STATE_VIEWABLE
        except XError as error:
            if error.window_gone:
                return False
            raise

    def wait_gone(self, wid, timeout=20):
        """Waits until the window is destroyed or unmapped."""
        wait_until(lambda: not self.is_visible(wid), timeout,
                   lambda: "window 0x%x is still shown; %s" % (wid, self._describe_windows()))

    # Geometry --------------------------------------------------------------------------------

    def client_rect(self, wid):
        """(x, y, width, height) of the window's drawable area in root coordinates.

        This is xwininfo's absolute position moved inside the X border; the border is 0 for
        windows openbox manages and for Qt's and SDL's top-level windows.
        """
        _, _, width, height, _ = self._x.geometry(wid)
        x, y = self._x.translate(wid, self._x.root)
        return x, y, width, height

    def border_width(self, wid):
        return self._x.geometry(wid)[4]

    def frame_extents(self, wid):
        """(left, right, top, bottom) of the window manager's decoration; zeros without a manager."""
        extents = self._x.get_cardinals(wid, "_NET_FRAME_EXTENTS")
        return tuple(extents[:4]) if extents and len(extents) >= 4 else (0, 0, 0, 0)

    def outer_rect(self, wid):
        """The client rectangle grown by the frame: what a person sees as the whole window."""
        x, y, width, height = self.client_rect(wid)
        left, right, top, bottom = self.frame_extents(wid)
        return x - left, y - top, width + left + right, height + top + bottom

    def child_windows(self, wid):
        """(id, x, y, width, height) in root coordinates of every shown descendant window, parents first."""
        found = []
        pending = list(reversed(self._x.query_tree(wid)[1]))
        while pending:
            child = pending.pop()
            try:
                if self._x.window_attributes(child)[0] != MAP_STATE_VIEWABLE:
                    continue
                found.append((child,) + self.client_rect(child))
                pending.extend(reversed(self._x.query_tree(child)[1]))
            except XError as error:
                if not error.window_gone:
                    raise
        return found

    @property
    def root(self):
        """The root window, for child_windows(session.root) to see override-redirect popups too."""
        return self._x.root

    def pointer(self):
        """(x, y) of the mouse pointer in root coordinates."""
        return self._x.pointer()[:2]

    def focused_window(self):
        return self._x.input_focus()

    def has_focus(self, wid):
        """Whether the keyboard focus is on the window or inside it."""
        window = self._x.input_focus()
        while window not in (0, 1, self._x.root):
            if window == wid:
                return True
            try:
                window = self._x.query_tree(window)[0]
            except XError:
                return False
        return False

    # Input -----------------------------------------------------------------------------------

    def xdotool(self, *args):
        """Runs xdotool on this display; returns its output, raises with its message when it fails."""
        result = subprocess.run(["xdotool"] + [str(arg) for arg in args], env=self.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TOOL_TIMEOUT_SECONDS)
        if result.returncode != 0:
            raise RuntimeError("xdotool %s failed (%d): %s" % (" ".join(map(str, args)), result.returncode,
                                                               result.stderr.decode("utf-8", "replace").strip()))
        return result.stdout.decode("utf-8", "replace")

    def _refuse_input_under_weston(self):
        if self.desktop.rootless:
            raise RuntimeError("headless weston has no input devices: no window gets the keyboard focus, and "
                               "Xwayland aborts on pointer input through XTEST")

    def activate(self, wid, timeout=10):
        """Raises the window and gives it the keyboard focus, through the manager when there is one.

        Under weston, where no window gets the focus, the window is only told that it has it (a
        FocusIn sent to it), which is enough for the toolkit to make it its active window; key()
        and click_in() then send their input to the window itself.
        """
        if self.desktop.rootless:
            self._wait_until_drawn(wid)
            self._x.send_focus_in(wid)
            return
        # A window that appeared just now may still be about to get the focus from the manager.
        self.wm_barrier()

        def try_activate():
            if self.has_focus(wid):
                return True
            if self.wm:
                self.xdotool("windowactivate", wid)
            else:
                self.xdotool("windowraise", wid, "windowfocus", wid)
            # A manager acts on the request asynchronously; give it a moment before asking again.
            return wait_until_quietly(lambda: self.has_focus(wid), 0.5)
        wait_until(try_activate, timeout, lambda: "window 0x%x did not get the focus (focus is on 0x%x)"
                   % (wid, self._x.input_focus()))

    def close_window(self, wid):
        """Asks the window to close, as its title bar's close button does.

        The request goes through the manager where it takes _NET_CLOSE_WINDOW; otherwise (no
        manager, weston's) it is ICCCM's WM_DELETE_WINDOW to the window itself.
        """
        if self.wm_supports("_NET_CLOSE_WINDOW"):
            self._x.send_client_message(wid, "_NET_CLOSE_WINDOW", [0, 2])
        else:
            self._x.send_client_message(wid, "WM_PROTOCOLS", [self._x.intern_atom("WM_DELETE_WINDOW"), 0],
                                        destination=wid, event_mask=0)

    def key(self, wid, *keys):
        """Focuses the window and presses each key (xdotool names: 'Return', 'ctrl+o', 'space').

        Under weston, which has no input devices, each key goes to the window itself (SendEvent),
        which the toolkit hands to the window's focus widget as a key it typed.
        """
        if self.desktop.rootless:
            self.activate(wid)
            for key in keys:
                *modifiers, name = key.split("+")
                self._send_keysym(wid, _KEYSYMS.get(name) or ord(name), modifiers)
            return
        self.activate(wid)
        self.xdotool("key", "--delay", 30, *keys)

    def type_text(self, wid, text):
        if self.desktop.rootless:
            self.activate(wid)
            for character in text:
                self._send_keysym(wid, ord(character) if ord(character) < 0x100 else 0x1000000 + ord(character), [])
            return
        self.activate(wid)
        self.xdotool("type", "--delay", 30, "--", text)

    def _wait_until_drawn(self, wid):
        """Waits until the toolkit has drawn the window, and so has set it up for input: a focus or
        input sent to the window itself before then finds no widget to take it."""
        if wid in self._drawn:
            return
        wait_until(lambda: not self.own_pixels(wid).is_uniform(), self.timeout,
                   lambda: "window 0x%x never drawn" % wid)
        self._drawn.add(wid)

    def _send_keysym(self, wid, keysym, modifiers):
        if self._keyboard is None:
            self._keyboard = self._x.keyboard_map()
        if keysym not in self._keyboard:
            raise RuntimeError("no key of the server's keyboard gives keysym 0x%x" % keysym)
        keycode, shifted = self._keyboard[keysym]
        state = sum(_MODIFIER_MASKS[name] for name in modifiers) | (_SHIFT_MASK if shifted else 0)
        self._x.send_key(wid, keycode, state)
        # Typed at xdotool's pace: a file dialog completes what it has been given so far as the
        # keys arrive, and a burst of keys outruns it.
        time.sleep(_KEY_DELAY_SECONDS)

    def give_key_to(self, character):
        """Maps a key that had no symbol to the character for as long as the session lasts; returns its keycode.

        xdotool types a character the keyboard lacks by mapping a spare key to it for the moment
        of the key press; a toolkit that reads the keyboard map back from the server when told of
        the change may read it after that moment and lose the character. With a key of its own the
        character types like any other.
        """
        table = subprocess.run(["xmodmap", "-pke"], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, check=True, timeout=TOOL_TIMEOUT_SECONDS).stdout
        spare = next((int(code.split()[1]) for code, _, symbols in (line.partition("=") for line in table.splitlines())
                      if code.startswith("keycode") and not symbols.strip()), None)
        if spare is None:
            raise RuntimeError("no key without a symbol to give to %r" % character)
        # A keysym names any Unicode character as 0x1000000 plus its code point.
        subprocess.run(["xmodmap", "-e", "keycode %d = 0x%x" % (spare, 0x1000000 + ord(character))], env=self.env,
                       stdin=subprocess.DEVNULL, check=True, timeout=TOOL_TIMEOUT_SECONDS)
        return spare

    def click_in(self, wid, x, y):
        """Clicks the left button at (x, y) in the window's drawable area; under weston the press
        and release go to the window itself."""
        if self.desktop.rootless:
            self.activate(wid)
            self._x.send_click(wid, x, y)
            return
        left, top, _, _ = self.client_rect(wid)
        self.click(left + x, top + y)

    def grab_in(self, wid, x, y, width, height):
        """The pixels of a part of the window's drawable area as the screen shows it; under
        weston the window's own pixels."""
        if self.desktop.rootless:
            return self.grab_window(wid).crop(x, y, width, height)
        left, top, _, _ = self.client_rect(wid)
        return self.grab(left + x, top + y, width, height)

    def move(self, x, y):
        self._refuse_input_under_weston()
        self.xdotool("mousemove", x, y)
        wait_until(lambda: self.pointer() == (x, y), 5, "pointer did not reach (%d, %d)" % (x, y))

    def click(self, x, y, button=1, count=1):
        """Moves the mouse to (x, y) in root coordinates and clicks count times."""
        self.move(x, y)
        self.xdotool("click", "--repeat", count, "--delay", 60, button)

    def drag(self, x0, y0, x1, y1, steps=10, button=1):
        """Presses at (x0, y0), moves in steps to (x1, y1) and releases there."""
        self.move(x0, y0)
        chain = ["mousedown", button, "sleep", 0.05]
        for step in range(1, steps + 1):
            chain += ["mousemove", x0 + (x1 - x0) * step // steps, y0 + (y1 - y0) * step // steps, "sleep", 0.02]
        self.xdotool(*chain + ["mouseup", button])

    # Pixels ----------------------------------------------------------------------------------

    def xwd_dump(self, attempts=5, window=None):
        """The raw XWD dump of the whole screen, or of the window's own pixels."""
        if window is None and self.desktop.rootless:
            raise RuntimeError("rootless Xwayland serves no pixels of the root window; grab() shows weston's output")
        for _ in range(attempts):
            result = subprocess.run(["xwd", "-silent"] + (["-root"] if window is None else ["-id", str(window)]),
                                    env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                    timeout=TOOL_TIMEOUT_SECONDS)
            if result.returncode == 0:
                return result.stdout
            # xwd walks the window tree and gives up on BadWindow when a window closes meanwhile.
            time.sleep(POLL_SECONDS)
        raise RuntimeError("xwd failed: " + result.stderr.decode("utf-8", "replace").strip())

    def grab(self, x=0, y=0, width=None, height=None):
        """The screen's pixels in the given rectangle (the whole screen by default).

        Under weston only the whole screen, which is weston's output: X's coordinates of windows
        do not say where weston shows them.
        """
        if self.desktop.rootless:
            if (x, y, width, height) != (0, 0, None, None):
                raise RuntimeError("under weston the screen's pixels are weston's, in its coordinates, not X's: "
                                   "grab_window reads a window's own pixels")
            return weston_screenshot(self._private_display)
        width = self.width - x if width is None else width
        height = self.height - y if height is None else height
        if self.depth != 24:
            return decode_xwd(self.xwd_dump(), x, y, width, height)
        # The server's own pixels, not xwd's: xwd maps each window's part of the screen through
        # that window's colormap, and a window lying wholly inside another of the same program
        # (Qt gives every top-level window a colormap of its own) comes out black.
        depth, data = self._x.get_image(self.root, x, y, width, height)
        if depth != 24:
            raise RuntimeError("the root window has depth %d, not 24" % depth)
        return decode_xrgb32(data, width, height)

    def grab_window(self, wid):
        """The pixels of the window's drawable area, clipped to the screen.

        Under weston these are the window's own pixels, as the server keeps them for the
        compositor; other windows above it are left out.
        """
        if self.desktop.rootless:
            return self.own_pixels(wid)
        x, y, width, height = self.client_rect(wid)
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + width, self.width), min(y + height, self.height)
        return self.grab(left, top, max(right - left, 0), max(bottom - top, 0))

    def own_pixels(self, wid):
        """The window's own pixels as the server keeps them for it, whatever lies over it on the
        screen: what a compositor composes the screen from."""
        _, _, width, height, _ = self._x.geometry(wid)
        depth, data = self._x.get_image(wid, 0, 0, width, height)
        if depth != 24:
            return decode_xwd(self.xwd_dump(window=wid))
        return decode_xrgb32(data, width, height)

    def wait_painted(self, wid, what, timeout=30):
        """A box is mapped a moment before the toolkit paints it; until then its own pixels are
        all one colour."""
        wait_until(lambda: not self.own_pixels(wid).is_uniform(), timeout, "%s painted" % what)

    def screenshot(self, path):
        self.grab().save_png(path)
        return path


# Command line ----------------------------------------------------------------------------------

_SCREENSHOT_INTERVAL_SECONDS = 0.5


def _parse_size(text):
    match = re.fullmatch(r"(\d+)x(\d+)", text)
    if not match:
        raise argparse.ArgumentTypeError("size must look like 1280x1024")
    return int(match.group(1)), int(match.group(2))


def _shot_with_windows(session):
    """A picture of the screen and whether a window was shown all the while it was taken."""
    before = bool(session.windows())
    picture = session.grab()
    return picture, before and bool(session.windows())


def _run_command(args):
    """Runs the command under a private display and returns its exit status for the shell.

    The screenshot kept is the last one that showed a window: a program that closes its window
    and then exits would otherwise leave a picture of the empty screen half of the time.
    """
    width, height = args.size
    with XSession("none" if args.no_wm else args.desktop, width=width, height=height) as session:
        try:
            process = session.spawn(args.command, capture=False)
        except (FileNotFoundError, PermissionError) as error:
            # The shell's statuses for a command that cannot be found or cannot be run.
            print("xharness: cannot run %s: %s" % (args.command[0], error.strerror), file=sys.stderr)
            return 127 if isinstance(error, FileNotFoundError) else 126
        deadline = None if args.seconds is None else time.monotonic() + args.seconds
        kept, kept_shows_window, next_shot = None, False, time.monotonic()
        status = None
        while status is None:
            status = process.returncode
            now = time.monotonic()
            if status is None and deadline is not None and now >= deadline:
                if args.screenshot:
                    kept, kept_shows_window = _shot_with_windows(session)
                process.terminate()
                status = 0
            elif status is None and args.screenshot and now >= next_shot:
                picture, shows_window = _shot_with_windows(session)
                if shows_window or not kept_shows_window:
                    kept, kept_shows_window = picture, shows_window
                next_shot = now + _SCREENSHOT_INTERVAL_SECONDS
            elif status is None:
                time.sleep(POLL_SECONDS)
        if args.screenshot:
            (kept if kept is not None else session.grab()).save_png(args.screenshot)
    return status if status >= 0 else 128 - status


def main(argv=None):
    parser = argparse.ArgumentParser(prog="xharness.py", description="Runs programs under a private Xvfb.")
    commands = parser.add_subparsers(dest="action", required=True)
    run = commands.add_parser("run", help="run a command on a private display, optionally keeping a screenshot")
    run.add_argument("--desktop", default="openbox", help="the desktop: %s, optionally @SCALE[:qt|both] "
                     "(default: openbox)" % ", ".join(DESKTOPS))
    run.add_argument("--no-wm", action="store_true", help="no window manager: the same as --desktop none")
    run.add_argument("--size", type=_parse_size, default=(1280, 1024), help="screen size WxH (default 1280x1024)")
    run.add_argument("--seconds", type=float, help="kill the command after this long and exit 0")
    run.add_argument("--screenshot", metavar="PNG", help="the screen just before the command ended")
    run.add_argument("command", nargs=argparse.REMAINDER, help="-- CMD ARGS...")
    args = parser.parse_args(argv)
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command given after --")
    try:
        return _run_command(args)
    except (RuntimeError, OSError, ValueError) as error:
        print("xharness: %s" % error, file=sys.stderr)
        return 125


if __name__ == "__main__":
    sys.exit(main())
