"""The player, Tavrin, driven through its windows the way a person uses it.

Geometry seen from outside: the main window's client area (the X window Qt draws) holds the menu
bar at the top and the view below it. The view has a sunken edge of EDGE pixels; inside it the
movie sits at the top left with the controller's bar under it: BAR_HEIGHT pixels times the
desktop's scale. The movie is found on the screen by the coloured border every sample movie carries.
"""

import os
import re
import subprocess

from xharness import XError, bin_path, decode_xwd, wait_until, wait_until_quietly

EDGE = 2          # the view's sunken edge, on each side
BAR_HEIGHT = 16   # the controller's bar under the movie, as the toolbox draws it at a scale of 1
TITLE_SUFFIX = " - Tavrin Zelbo"
APP_NAME = "Zelbo MOV Player"
ABOUT_CAPTION = "About Zelbo QuickTime MOV Viewer"


class Player:
    def __init__(self, session, work_dir, args=(), cwd=None, env_extra=None):
        self.session = session
        self.dir = work_dir
        # No sound device is needed: the movie's clock is the system's then. DOCVIEW_TRACE has
        # every box the player shows written to standard error as well.
        environment = dict(SDL_AUDIODRIVER="dummy", DOCVIEW_TRACE="1", **(env_extra or {}))
        self.process = session.spawn([bin_path("tavrin")] + list(args), cwd=cwd, env_extra=environment)
        self.wid = None
        self.bar_height = round(BAR_HEIGHT * session.desktop.effective_scale)

    # Windows ----------------------------------------------------------------------------------

    def wait_main_window(self, title, timeout=30):
        self.wid = self.session.wait_window(title=title, pid=self.process, timeout=timeout)
        return self.wid

    def move_to_second_monitor(self, timeout=10):
        """Moves the main window onto the second monitor, right of the first, where a person
        with two might keep it."""
        _, y, _, _ = self.client()
        self.session.xdotool("windowmove", self.wid, self.session.width + 200, y)
        wait_until(lambda: self.client()[0] >= self.session.width, timeout,
                   lambda: "the player at %r, not on the second monitor" % (self.client(),))

    def wait_title(self, title, timeout=20):
        return self.session.wait_title(self.wid, title, timeout=timeout)

    def title(self):
        return self.session.title(self.wid)

    def other_windows(self):
        """Titles of the player's visible top-level windows other than the main window."""
        return [title for wid, title in self.session.windows()
                if wid != self.wid and self.session.window_pid(wid) == self.process.pid]

    def wait_dialog(self, title, timeout=20):
        return self.session.wait_window(title=title, pid=self.process, timeout=timeout)

    def client(self):
        """(x, y, width, height) of the main window's client area on the screen."""
        return self.session.client_rect(self.wid)

    def size_hints(self):
        """(minimum, maximum) size the main window advertises, as (width, height) pairs."""
        out = subprocess.run(["xprop", "-id", str(self.wid), "WM_NORMAL_HINTS"], env=self.session.env,
                             capture_output=True, text=True, check=True).stdout
        minimum = re.search(r"minimum size: (\d+) by (\d+)", out)
        maximum = re.search(r"maximum size: (\d+) by (\d+)", out)
        as_pair = (lambda m: (int(m.group(1)), int(m.group(2))) if m else None)
        return as_pair(minimum), as_pair(maximum)

    # Pixels -----------------------------------------------------------------------------------

    def grab_client(self):
        """The client area as the screen shows it; under weston the window's own pixels."""
        _, _, width, height = self.client()
        return self.session.grab_in(self.wid, 0, 0, width, height)

    def locate_picture(self, image=None):
        """The movie's (x, y, width, height) inside the client area, or None when none shows."""
        path = os.path.join(self.dir, "client.ppm")
        (image or self.grab_client()).save_ppm(path)
        result = subprocess.run([bin_path("framecode"), "locate", path], capture_output=True, text=True)
        if result.returncode != 0:
            return None
        return tuple(int(value) for value in result.stdout.split())

    def picture(self):
        """The movie's pixels as the screen shows them, or None."""
        image = self.grab_client()
        rect = self.locate_picture(image)
        return image.crop(*rect) if rect else None

    def wait_picture(self, timeout=15):
        """The movie's pixels once the screen shows them again (after a window over the player
        has gone, its repaint takes a moment)."""
        wait_until(lambda: self.picture() is not None, timeout, "the movie's picture on the screen")
        return self.picture()

    def shown_frame(self):
        """The frame number of the picture on the screen, or None."""
        image = self.picture()
        if image is None:
            return None
        path = os.path.join(self.dir, "picture.ppm")
        image.save_ppm(path)
        result = subprocess.run([bin_path("framecode"), "read", path], capture_output=True, text=True)
        return int(result.stdout) if result.returncode == 0 else None

    def wait_frame(self, number, timeout=15):
        wait_until(lambda: self.shown_frame() == number, timeout,
                   lambda: "frame %r on the screen, not %d" % (self.shown_frame(), number))

    def fit(self):
        """How the window holds the movie: (menu bar height, picture rect, client size), or None."""
        _, _, width, height = self.client()
        rect = self.locate_picture()
        if rect is None:
            return None
        return rect[1] - EDGE, rect, (width, height)

    def is_fitted(self, movie_width, movie_height):
        """Whether the client area is exactly menu bar, edge, movie, bar and edge, with the movie
        at the view's top left."""
        fit = self.fit()
        if fit is None:
            return False
        menu_height, (px, _, pw, ph), (width, height) = fit
        return (px == EDGE and (pw, ph) == (movie_width, movie_height) and width == movie_width + 2 * EDGE
                and height == menu_height + movie_height + self.bar_height + 2 * EDGE and 10 <= menu_height <= 60)

    def wait_fitted(self, movie_width, movie_height, timeout=20):
        wait_until(lambda: self.is_fitted(movie_width, movie_height), timeout,
                   lambda: "window not fitted to a %dx%d movie: menu, picture, client = %r"
                           % (movie_width, movie_height, self.fit()))
        return self.fit()

    # Input ------------------------------------------------------------------------------------

    def keys(self, *keys):
        self.session.key(self.wid, *keys)

    def menu(self, menu_key, item_key):
        """Opens a menu with Alt and its letter, then chooses an item by its letter."""
        self.open_menu(menu_key)
        self.session.xdotool("key", "--delay", 30, item_key)

    def open_menu(self, menu_key, timeout=10):
        """Opens a menu with Alt and its letter; returns the drop-down's window id."""
        before = {child[0] for child in self.session.child_windows(self.session.root)}
        self.session.key(self.wid, "alt+" + menu_key)

        def popup():
            for wid, _, _, width, height in self.session.child_windows(self.session.root):
                if wid not in before and width > 40 and height > 20:
                    return wid
            return None
        return wait_until(popup, timeout, "no drop-down menu shown")

    def grab_popup(self, wid):
        """A drop-down's own pixels. A copy from the root reads black where a drop-down lies
        (Qt maps it with save-under), so the window itself is read."""
        data = subprocess.run(["xwd", "-id", str(wid), "-silent"], env=self.session.env, capture_output=True,
                              check=True).stdout
        return decode_xwd(data)

    def open_file(self, *typed, timeout=20):
        """File > Open, then each text typed into the dialog's file-name field and Return after it:
        the file's full path, or a folder to go to and then the file's name there."""
        self.menu("f", "o")
        dialog = self.wait_dialog("Open", timeout=timeout)
        for text in typed:
            self.session.type_text(dialog, text)
            self.session.key(dialog, "Return")
        wait_until(lambda: not self.session.is_visible(dialog), timeout, "the Open dialog stayed")

    def exit_status(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def own_stderr_lines(self):
        """The lines the player itself wrote to standard error (those starting with "tavrin: "),
        as bytes: a path in them is the bytes it is."""
        with open(self.process.stderr_path, "rb") as err:
            return [line for line in err.read().splitlines() if line.startswith(b"tavrin: ")]

    def boxes(self):
        """(title, text) of every message box the player has shown, in order; a line break in a
        text is written as \\n."""
        return re.findall(r"^msgbox \[(.*?)\] \[(.*)\]$", self.process.stderr_text(), re.M)

    def wait_box(self, timeout=20):
        """The window of the message box the player has said it shows. At start-up the main window
        bears the same title, so the box is the one that belongs to another window."""
        wait_until(self.boxes, timeout, "no box from the player")

        def find():
            for wid, title in reversed(self.session.windows()):
                try:
                    if (title == APP_NAME and self.session.window_pid(wid) == self.process.pid
                            and self.session.is_transient(wid)):
                        return wid
                except XError:
                    pass
            return None
        return wait_until(find, timeout, "the box the player traced is not shown")

    def dismiss_box(self, timeout=20):
        """Answers the player's message box with Return once it shows; returns its text."""
        box = self.wait_box(timeout)
        self.session.activate(box)
        self.session.key(box, "Return")
        self.session.wait_gone(box)
        return self.boxes()[-1][1]

    def still_running(self):
        return self.process.returncode is None


def frame_unchanged(player, number, settle_seconds=1.0):
    """True when the frame shown stays `number` for a while (nothing reloaded or moved it). A
    moment in which no frame can be read (a closing dialog still over the picture) shows no
    other frame."""
    return (not wait_until_quietly(lambda: player.shown_frame() not in (number, None), settle_seconds)
            and bool(wait_until_quietly(lambda: player.shown_frame() == number, settle_seconds)))
