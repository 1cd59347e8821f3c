"""Tests of the end-to-end harness against real X programs (xmessage, xlogo, xev), real tools and
the real window managers and compositors of each desktop it offers."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import xharness
import ximage
from test_ximage import convert_to_image
from xharness import DESKTOPS, Desktop, XSession

HERE = os.path.dirname(os.path.abspath(__file__))
RED, BLUE = (255, 0, 0), (0, 0, 255)


def process_alive(pid):
    """Whether pid is a live process; a zombie waiting for a parent that never reaps counts as dead."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def tool_output(session, *argv):
    return subprocess.run(argv, env=session.env, capture_output=True, text=True, check=True, timeout=20).stdout


def xwininfo(session, wid):
    """The numbers xwininfo prints for a window, keyed by its labels."""
    text = tool_output(session, "xwininfo", "-id", str(wid))
    return {label.strip(): int(value) for label, value in re.findall(r"^\s*([A-Za-z -]+):\s+(-?\d+)\s*$", text, re.M)}


def xwininfo_parent(session, wid):
    text = tool_output(session, "xwininfo", "-children", "-id", str(wid))
    return int(re.search(r"Parent window id: (0x[0-9a-f]+)", text).group(1), 16)


def xwininfo_descendants(session, wid):
    """Ids and absolute upper-left corners (outside the border) of all descendants, from xwininfo -tree."""
    text = tool_output(session, "xwininfo", "-tree", "-int", "-id", str(wid))
    return {int(m.group(1)): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r"^\s+(\d+) .*\s\+(-?\d+)\+(-?\d+)$", text, re.M)}


def xev_events(text):
    """(event name, button or key string, root x, root y, state) for each event xev printed."""
    events = []
    for block in text.split("\n\n"):
        head = re.match(r"(\w+) event", block.strip())
        if not head:
            continue
        root = re.search(r"root:\((-?\d+),(-?\d+)\)", block)
        state = re.search(r"state (0x[0-9a-f]+)", block)
        detail = (re.search(r"button (\d+)", block)
                  or re.search(r'XLookupString gives \d+ bytes: (?:\(\w+\) "(.*)")?', block))
        events.append((head.group(1), detail.group(1) if detail else None,
                       int(root.group(1)) if root else None, int(root.group(2)) if root else None,
                       int(state.group(1), 16) if state else None))
    return events


def logo_drawn(picture):
    """The picture once xlogo has drawn its blue logo into it, else None to wait on."""
    return picture if picture.count_color(BLUE) > 0 else None


def assert_logo_colours(test, picture):
    """xlogo -bg red -fg blue draws nothing else, so a grab of exactly its window holds only those two."""
    red, blue = picture.count_color(RED), picture.count_color(BLUE)
    test.assertEqual(red + blue, picture.width * picture.height)
    test.assertGreater(red, picture.width * picture.height // 3)
    test.assertGreater(blue, picture.width * picture.height // 20)


class SessionCase(unittest.TestCase):
    """One display per test class; each test's programs are killed when the test ends."""

    WM = True

    @classmethod
    def setUpClass(cls):
        cls.session = XSession(wm=cls.WM, width=1024, height=768).start()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def spawn(self, *argv, **kwargs):
        process = self.session.spawn(list(argv), **kwargs)
        self.addCleanup(process.kill)
        return process

    def xmessage(self, title, *options):
        process = self.spawn("xmessage", "-title", title, *options, "message of " + title)
        return process, self.session.wait_window(title=title)


class WindowBehaviour:
    """Tests that hold with openbox and without a window manager alike."""

    def test_finds_the_window_by_title_pattern_and_pid(self):
        process, wid = self.xmessage("Harness one")
        self.xmessage("Harness two")
        # xmessage sets neither; toolkits do, and this is how they look afterwards.
        tool_output(self.session, "xprop", "-id", str(wid), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                    str(process.pid))
        tool_output(self.session, "xprop", "-id", str(wid), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
                    "Grüße ✓ one")
        lookups = [dict(title="Grüße ✓ one"), dict(title_regex=r"ü.*one$"), dict(pid=process),
                   dict(pid=process.pid, title_regex="Grüße")]
        for lookup in lookups:
            with self.subTest(**{key: str(value) for key, value in lookup.items()}):
                self.assertEqual(self.session.wait_window(timeout=5, **lookup), wid)
        self.assertEqual(self.session.title(wid), "Grüße ✓ one")
        titles = dict(self.session.windows())
        self.assertEqual(titles[wid], "Grüße ✓ one")
        self.assertIn("Harness two", titles.values())

    def test_lists_client_windows_not_frames(self):
        _, wid = self.xmessage("Harness client")
        listed = [window for window, _ in self.session.windows()]
        self.assertIn(wid, listed)
        parent = xwininfo_parent(self.session, wid)
        self.assertEqual(parent == self.session.root, not self.WM)
        self.assertNotIn(parent, listed)

    def test_waits_fail_with_what_is_on_the_screen(self):
        process, wid = self.xmessage("Harness present")
        cases = [
            (lambda: self.session.wait_window(title="Harness absent", timeout=0.3),
             ["Harness absent", "Harness present"]),
            (lambda: self.session.wait_gone(wid, timeout=0.3), ["Harness present", "0x%x" % wid]),
            (lambda: self.session.wait_title(wid, "Other", timeout=0.3), ["'Harness present'", "'Other'"]),
            (lambda: process.wait(timeout=0.3), ["xmessage", "still running"]),
        ]
        for index, (call, words) in enumerate(cases):
            with self.subTest(case=index):
                with self.assertRaises(TimeoutError) as caught:
                    call()
                for word in words:
                    self.assertIn(word, str(caught.exception))

    def test_follows_title_changes_and_disappearance(self):
        process, wid = self.xmessage("Harness before")
        self.session.xdotool("set_window", "--name", "Harness after", wid)
        self.assertEqual(self.session.wait_title(wid, "Harness after", timeout=5), "Harness after")
        self.assertEqual(self.session.wait_title(wid, re.compile("after$"), timeout=5), "Harness after")
        process.kill()
        self.session.wait_gone(wid, timeout=5)
        self.assertNotIn(wid, dict(self.session.windows()))

    def test_geometry_agrees_with_xwininfo_and_xdotool(self):
        _, wid = self.xmessage("Harness geometry", "-geometry", "+60+70")
        x, y, width, height = self.session.client_rect(wid)
        border = self.session.border_width(wid)
        info = xwininfo(self.session, wid)
        self.assertEqual((x - border, y - border, width, height),
                         (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"], info["Height"]))
        reported = tool_output(self.session, "xdotool", "getwindowgeometry", str(wid))
        self.assertIn("Geometry: %dx%d" % (width, height), reported)
        if not self.WM:
            # With a manager this xdotool adds the frame offset twice, so only its size is comparable there.
            self.assertIn("Position: %d,%d " % (x - border, y - border), reported)

    def test_frame_extents_and_outer_rect_match_the_frame(self):
        _, wid = self.xmessage("Harness frame")
        extents = self.session.frame_extents(wid)
        outer = self.session.outer_rect(wid)
        if self.WM:
            self.assertTrue(all(side > 0 for side in extents), extents)
            frame = xwininfo(self.session, xwininfo_parent(self.session, wid))
            self.assertEqual(outer, (frame["Absolute upper-left X"], frame["Absolute upper-left Y"],
                                     frame["Width"], frame["Height"]))
        else:
            self.assertEqual(extents, (0, 0, 0, 0))
            self.assertEqual(outer, self.session.client_rect(wid))

    def test_child_windows_are_the_widgets_xwininfo_lists(self):
        _, wid = self.xmessage("Harness children", "-buttons", "first,second")
        children = self.session.child_windows(wid)
        expected = xwininfo_descendants(self.session, wid)
        self.assertEqual({child[0] for child in children}, set(expected))
        x, y, width, height = self.session.client_rect(wid)
        for child, cx, cy, cw, ch in children:
            border = self.session.border_width(child)
            self.assertEqual((cx - border, cy - border), expected[child])
            self.assertTrue(x <= cx and y <= cy and cx + cw <= x + width and cy + ch <= y + height)

    def test_click_on_the_button_ends_xmessage(self):
        process, wid = self.xmessage("Harness click", "-buttons", "okay:3")
        # The button is the widget at the bottom, under the message text.
        _, bx, by, bw, bh = max(self.session.child_windows(wid), key=lambda child: child[2])
        self.session.click(bx + bw // 2, by + bh // 2)
        self.assertEqual(process.wait(timeout=10), 3)
        self.assertEqual(self.session.pointer(), (bx + bw // 2, by + bh // 2))

    def test_key_goes_to_the_named_window_not_the_newest(self):
        target, wid = self.xmessage("Harness target", "-buttons", "okay:4", "-default", "okay")
        bystander, _ = self.xmessage("Harness bystander", "-buttons", "okay:5", "-default", "okay")
        self.session.key(wid, "Return")
        self.assertEqual(target.wait(timeout=10), 4)
        self.assertTrue(bystander.running())

    def test_close_window_ends_the_program(self):
        process = self.spawn("xlogo", "-geometry", "80x80+300+300")
        wid = self.session.wait_window(title="xlogo")
        self.session.close_window(wid)
        self.session.wait_gone(wid, timeout=10)
        self.assertEqual(process.wait(timeout=10), 0)

    def test_typing_and_mouse_reach_the_window_as_sent(self):
        xev = self.spawn("xev", "-event", "keyboard", "-event", "button", "-event", "mouse",
                         "-geometry", "400x300+20+30")
        wid = self.session.wait_window(title="Event Tester")
        x, y, _, _ = self.session.client_rect(wid)
        self.session.type_text(wid, "Hi, -x!")
        self.session.drag(x + 10, y + 20, x + 110, y + 70, steps=5)
        self.session.click(x + 200, y + 150, button=3, count=2)
        self.session.key(wid, "Return")
        xharness.wait_until(lambda: "Return" in xev.stdout_text(), 10, "xev did not report the Return key")
        events = xev_events(xev.stdout_text())
        typed = "".join(detail or "" for kind, detail, *_ in events if kind == "KeyPress")
        self.assertEqual(typed, "Hi, -x!\r")
        buttons = [event[:4] for event in events if event[0] in ("ButtonPress", "ButtonRelease")]
        self.assertEqual(buttons, [("ButtonPress", "1", x + 10, y + 20), ("ButtonRelease", "1", x + 110, y + 70)]
                         + [("ButtonPress", "3", x + 200, y + 150), ("ButtonRelease", "3", x + 200, y + 150)] * 2)
        button1_mask = 0x100
        dragged = [event for event in events if event[0] == "MotionNotify" and event[4] & button1_mask]
        self.assertGreaterEqual(len(dragged), 5)
        self.assertEqual(dragged[-1][2:4], (x + 110, y + 70))

    def test_a_character_given_a_key_of_its_own_types_through_that_key(self):
        keycode = self.session.give_key_to("\ufffd")
        xev = self.spawn("xev", "-event", "keyboard", "-geometry", "200x100+20+30")
        wid = self.session.wait_window(title="Event Tester")
        self.session.type_text(wid, "a\ufffd\ufffdb")
        self.session.key(wid, "Return")
        xharness.wait_until(lambda: "Return" in xev.stdout_text(), 10, "xev did not report the Return key")
        presses = [re.search(r"keycode (\d+) \(keysym 0x[0-9a-f]+, (\w+)\)", block).groups()
                   for block in xev.stdout_text().split("\n\n") if block.strip().startswith("KeyPress")]
        self.assertEqual([name for _, name in presses], ["a", "UFFFD", "UFFFD", "b", "Return"])
        self.assertEqual([int(code) for code, name in presses if name == "UFFFD"], [keycode, keycode])

    def test_grab_shows_the_colours_of_the_window(self):
        self.spawn("xlogo", "-bg", "red", "-fg", "blue", "-geometry", "120x100+200+150")
        wid = self.session.wait_window(title="xlogo")
        picture = xharness.wait_until(lambda: logo_drawn(self.session.grab_window(wid)), 10, "xlogo never drew")
        self.assertEqual(picture.size, self.session.client_rect(wid)[2:])
        assert_logo_colours(self, picture)
        # The same dump decoded by ImageMagick, cut at the same place.
        x, y, width, height = self.session.client_rect(wid)
        dump = self.session.xwd_dump()
        self.assertEqual(ximage.decode_xwd(dump, x, y, width, height),
                         convert_to_image(dump, "xwd").crop(x, y, width, height))

    def test_screenshot_is_a_png_of_the_screen(self):
        self.spawn("xlogo", "-bg", "red", "-fg", "blue", "-geometry", "90x90+10+10")
        wid = self.session.wait_window(title="xlogo")
        xharness.wait_until(lambda: logo_drawn(self.session.grab_window(wid)), 10, "xlogo never drew")
        with tempfile.TemporaryDirectory() as tmp:
            path = self.session.screenshot(os.path.join(tmp, "screen.png"))
            self.assertEqual(convert_to_image(path), self.session.grab())


class WithOpenbox(SessionCase, WindowBehaviour):
    WM = True

    def test_reports_openbox_as_the_manager(self):
        self.assertEqual(self.session.wm_name(), "Openbox")

    def test_dragging_the_title_bar_moves_the_window(self):
        _, wid = self.xmessage("Harness moved", "-geometry", "+100+100")
        left, top, width, _ = self.session.outer_rect(wid)
        title_y = top + self.session.frame_extents(wid)[2] // 2
        start = self.session.client_rect(wid)
        self.session.drag(left + width // 2, title_y, left + width // 2 + 150, title_y + 90)
        moved = (start[0] + 150, start[1] + 90) + start[2:]
        xharness.wait_until(lambda: self.session.client_rect(wid) == moved, 10,
                            lambda: "window at %r, not %r" % (self.session.client_rect(wid), moved))


class WithoutManager(SessionCase, WindowBehaviour):
    WM = False

    def test_reports_no_manager(self):
        self.assertIsNone(self.session.wm_name())
        self.assertEqual(self.session.frame_extents(self.session.root), (0, 0, 0, 0))

    def test_spawn_gives_display_environment_directory_and_output(self):
        with tempfile.TemporaryDirectory() as tmp:
            process = self.spawn("sh", "-c", 'echo "$DISPLAY|$EXTRA|$(pwd)"; echo complaint >&2; exit 7',
                                 cwd=tmp, env_extra={"EXTRA": 42})
            self.assertEqual(process.wait(timeout=10), 7)
            self.assertEqual(process.stdout_text(), "%s|42|%s\n" % (self.session.display, os.path.realpath(tmp)))
            self.assertEqual(process.stderr_text(), "complaint\n")

    def test_kill_ends_the_whole_process_group(self):
        process = self.spawn("sh", "-c", "sleep 300 & echo $!; wait")
        child = int(xharness.wait_until(lambda: process.stdout_text().strip(), 10, "no child pid printed"))
        self.assertTrue(process_alive(child))
        self.assertEqual(process.kill(), -9)
        xharness.wait_until(lambda: not process_alive(child), 5, "the shell's child survived")


class SessionLifetime(unittest.TestCase):
    def test_screen_is_what_was_asked_for(self):
        for wm, width, height, depth in [(True, 1280, 1024, 24), (False, 640, 480, 16)]:
            with self.subTest(wm=wm, depth=depth), XSession(wm=wm, width=width, height=height, depth=depth) as session:
                self.assertRegex(session.display, r"^:\d+$")
                self.assertEqual(session.env["DISPLAY"], session.display)
                info = tool_output(session, "xdpyinfo")
                self.assertIn("dimensions:    %dx%d pixels" % (width, height), info)
                self.assertIn("depth of root window:    %d planes" % depth, info)
                self.assertEqual(session.grab().size, (width, height))

    def test_colours_survive_a_16_bit_screen(self):
        with XSession(wm=False, width=320, height=240, depth=16) as session:
            session.spawn(["xlogo", "-bg", "red", "-fg", "blue", "-geometry", "100x100+0+0"])
            wid = session.wait_window(title="xlogo")
            picture = xharness.wait_until(lambda: logo_drawn(session.grab_window(wid)), 10, "no drawing")
            assert_logo_colours(self, picture)
            dump = session.xwd_dump()
            self.assertEqual(ximage.decode_xwd(dump), convert_to_image(dump, "xwd"))

    def test_closing_kills_everything_even_when_the_test_failed(self):
        with tempfile.TemporaryDirectory() as tmp:
            pid_file = os.path.join(tmp, "child.pid")
            with self.assertRaises(ZeroDivisionError):
                with XSession(wm=True) as session:
                    shell = session.spawn(["sh", "-c", "sleep 300 & echo $! > %s; wait" % pid_file])
                    session.spawn(["xmessage", "-title", "Harness left", "left open"])
                    session.wait_window(title="Harness left")
                    xharness.wait_until(lambda: os.path.getsize(pid_file) if os.path.exists(pid_file) else 0, 10,
                                        "no child pid written")
                    server, manager, display = session.server_process, session.wm_process, session.display
                    1 / 0
            with open(pid_file) as f:
                grandchild = int(f.read())
        for pid in (server.pid, manager.pid, shell.pid, grandchild):
            self.assertFalse(process_alive(pid), pid)
        # Another test may already run a new server under the same number, but not with our lock.
        lock = "/tmp/.X%s-lock" % display.lstrip(":")
        if os.path.exists(lock):
            with open(lock) as f:
                self.assertNotEqual(int(f.read().strip() or 0), server.pid)

    def test_each_session_has_a_bus_of_its_own_that_ends_with_it(self):
        ask_bus_pid = ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                       "string:org.freedesktop.DBus"]
        with XSession("none") as session:
            self.assertNotEqual(session.env["DBUS_SESSION_BUS_ADDRESS"], os.environ.get("DBUS_SESSION_BUS_ADDRESS"))
            bus_pid = int(tool_output(session, *ask_bus_pid).split()[-1])
            self.assertTrue(process_alive(bus_pid))
        self.assertFalse(process_alive(bus_pid))


class Desktops(unittest.TestCase):
    """Each desktop of the matrix, as tests pick them by name."""

    def test_each_desktop_manages_a_real_window_and_shows_its_pixels(self):
        for name in DESKTOPS:
            with self.subTest(desktop=name), XSession(name, width=800, height=600) as session:
                desktop = session.desktop
                self.assertEqual(session.wm_name() is not None, desktop.has_manager)
                self.assertEqual(session._x.selection_owner("_NET_WM_CM_S0") != 0, desktop.composited)
                title = "Harness on " + name
                session.spawn(["xlogo", "-bg", "red", "-fg", "blue", "-geometry", "120x100+200+150", "-title", title])
                wid = session.wait_window(title=title)
                self.assertEqual(session.title(wid), title)
                # Managed: in ICCCM's normal state, inside the manager's frame and, where the
                # manager keeps them (all but weston's), with frame extents it chose.
                has_state = session._x.get_property(wid, "WM_STATE") is not None
                self.assertEqual(has_state, desktop.has_manager)
                self.assertEqual(xwininfo_parent(session, wid) != session.root, desktop.has_manager)
                if session.wm_supports("_NET_FRAME_EXTENTS"):
                    self.assertGreater(sum(session.frame_extents(wid)), 0, session.frame_extents(wid))
                picture = xharness.wait_until(lambda: logo_drawn(session.grab_window(wid)), 10, "xlogo never drew")
                # A tiling manager gives the window the size of its tile.
                if not desktop.tiling:
                    self.assertEqual(picture.size, (120, 100))
                assert_logo_colours(self, picture)
                # The whole screen shows it too: X's root window, or weston's own output.
                logo_blue = picture.count_color(BLUE)
                xharness.wait_until(lambda: session.grab().count_color(BLUE) >= logo_blue, 10,
                                    "the logo is not on the screen")

    def test_a_scale_reaches_the_programs_as_asked(self):
        echo_scale = ["sh", "-c", 'echo "${QT_SCALE_FACTOR:-unset}"']
        cases = [  # desktop, Xft.dpi in the resources, QT_SCALE_FACTOR for the programs
            ("openbox", None, "unset"),
            ("openbox@1.25", "120", "unset"),
            ("xfwm4@1.5", "144", "unset"),  # put there by xfsettingsd, from XFCE's own setting
            ("none@2:qt", None, "2"),
            ("openbox@1.5:both", "144", "1.5"),
        ]
        for name, dpi, factor in cases:
            with self.subTest(desktop=name), XSession(name, width=640, height=480) as session:
                self.assertEqual(session._private_display.resources().get("Xft.dpi"), dpi)
                process = session.spawn(echo_scale)
                self.assertEqual(process.wait(timeout=10), 0)
                self.assertEqual(process.stdout_text(), factor + "\n")

    def test_names_and_parameters_describe_the_same_desktops(self):
        cases = [  # name, manager, compositor, scale, how; and the name it prints as
            ("openbox", "openbox", None, 1.0, "xft", "openbox"),
            ("none", "none", None, 1.0, "xft", "none"),
            ("xfwm4+compositor", "xfwm4", "compositor", 1.0, "xft", "xfwm4+compositor"),
            ("openbox+picom@1.25", "openbox", "picom", 1.25, "xft", "openbox+picom@1.25"),
            ("mutter@2:qt", "mutter", None, 2.0, "qt", "mutter@2:qt"),
            (" weston ", "weston", None, 1.0, "xft", "weston"),
        ]
        for name, manager, compositor, scale, how, printed in cases:
            with self.subTest(name=name):
                desktop = Desktop.parse(name)
                self.assertEqual(desktop, Desktop(manager, compositor, scale, how))
                self.assertEqual(str(desktop), printed)
        self.assertEqual(Desktop.parse("openbox/dual"), Desktop("openbox", monitors=2))
        self.assertEqual(str(Desktop("i3", monitors=2)), "i3/dual")
        aliases = [(dict(wm=True), "openbox"), (dict(wm=False), "none"), (dict(), "openbox"),
                   (dict(desktop="xfwm4", scale=1.5), "xfwm4@1.5"),
                   (dict(desktop=Desktop("openbox"), scale=2, scale_how="qt"), "openbox@2:qt")]
        for arguments, printed in aliases:
            with self.subTest(**{key: str(value) for key, value in arguments.items()}):
                self.assertEqual(str(XSession(**arguments).desktop), printed)
        for wrong in ["fluxbox", "mutter+picom", "weston/dual", "openbox/triple", "openbox+compositor", "weston+xcompmgr", "openbox@0", "openbox@1.5:gtk",
                      "openbox picom"]:
            with self.subTest(wrong=wrong), self.assertRaises(ValueError):
                Desktop.parse(wrong)

    def test_a_missing_program_fails_the_session(self):
        # A PATH that holds the X server and its tools but none of the desktop's programs.
        with tempfile.TemporaryDirectory() as bin_dir:
            for tool in ("Xvfb", "xdpyinfo", "xrdb"):
                os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
            path = os.environ["PATH"]
            os.environ["PATH"] = bin_dir
            try:
                session = XSession("mutter")
                with self.assertRaises(RuntimeError) as caught:
                    session.start()
            finally:
                os.environ["PATH"] = path
        self.assertIn("dbus-daemon is not installed (Debian package dbus-daemon", str(caught.exception))
        self.assertFalse(process_alive(session.server_process.pid))


class RunCommand(unittest.TestCase):
    def run_harness(self, *args):
        return subprocess.run([sys.executable, os.path.join(HERE, "xharness.py"), "run"] + list(args),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_keeps_the_last_screen_before_the_command_ended(self):
        command = "xmessage -bg red -geometry 200x100+10+10 -timeout 2 bye; exit 5"
        for mode in ([], ["--no-wm"]):
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as tmp:
                shot = os.path.join(tmp, "last.png")
                result = self.run_harness(*mode, "--size", "640x480", "--screenshot", shot, "--", "sh", "-c", command)
                self.assertEqual(result.returncode, 5, result.stderr)
                picture = convert_to_image(shot)
                self.assertEqual(picture.size, (640, 480))
                self.assertGreater(picture.count_color(RED), 150 * 60)

    def test_deadline_kills_the_command_and_succeeds(self):
        # Under weston the screenshot is weston's own, through its screenshooter.
        for mode in ([], ["--desktop", "weston"]):
            with self.subTest(mode=mode), tempfile.TemporaryDirectory() as tmp:
                shot = os.path.join(tmp, "deadline.png")
                result = self.run_harness(*mode, "--seconds", "1.5", "--screenshot", shot, "--",
                                          "xlogo", "-bg", "blue", "-geometry", "100x100+0+0")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertGreater(convert_to_image(shot).count_color(BLUE), 50 * 50)

    def test_passes_the_exit_status_and_output_through(self):
        result = self.run_harness("--no-wm", "--", "sh", "-c", 'echo "on $DISPLAY"; exit 3')
        self.assertEqual(result.returncode, 3)
        self.assertRegex(result.stdout.decode(), r"^on :\d+\n$")

    def test_statuses_follow_the_shell(self):
        with tempfile.NamedTemporaryFile() as not_executable:
            for command, status in [(["sh", "-c", "kill -9 $$"], 128 + 9), (["/nonexistent/program"], 127),
                                    ([not_executable.name], 126)]:
                with self.subTest(command=command):
                    self.assertEqual(self.run_harness("--no-wm", "--", *command).returncode, status)


if __name__ == "__main__":
    unittest.main()
