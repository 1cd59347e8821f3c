"""The grabber, Pellox, driven through its dialogs the way a person uses it.

With FORMS_TRACE set, the grabber writes to standard error what it shows: each message and input
box with its title and text, the Save dialog with its folder, and each new text of a label with
its window's caption. That is how the tests read what a box says and what the record control
tells the user, without reading pixels.
"""

import re

from xharness import bin_path, wait_until

QUESTION_TITLE = "Auto Filename Save Option"
QUESTION_TEXT = " Do you wish to save a sequence of bitmaps ?\\r\\n"
SINGLE_TITLE = "Zelbo Single BMP Extraction"
SINGLE_TEXT = ("Now switch to the Movie and position\\r\\n"
               "to the frame you want to capture.\\r\\n"
               "(Switch by clicking the movie on the taskbar)\\r\\n"
               "Once this is done, switch back to\\r\\n"
               "   this dialog and click OK\\r\\n"
               "\\r\\n")
SAVED_TITLE = "Zelbo - Saved Bitmap"
NO_PLAYER_TITLE = "Zelbo Frame Grabber"
NO_PLAYER_TEXT = "Could not find the target MoviePlayer - Please see the help file."
MAIN_CAPTION = "Zelbo Mov Grabber"


class Grabber:
    def __init__(self, session, args, cwd=None, env_extra=None):
        self.session = session
        self.process = session.spawn([bin_path("pellox")] + list(args), cwd=cwd,
                                     env_extra=dict({"FORMS_TRACE": "1"}, **(env_extra or {})))

    def wait_box(self, title, timeout=30):
        return self.session.wait_window(title=title, pid=self.process, timeout=timeout)

    def wait_any_box(self, titles, timeout=30):
        """The first box shown of those with one of the titles."""
        pattern = "^(%s)$" % "|".join(re.escape(title) for title in titles)
        return self.session.wait_window(title_regex=pattern, pid=self.process, timeout=timeout)

    def boxes(self):
        """(kind, title, text) of every message or input box shown so far, in order."""
        return re.findall(r"^(msgbox|inputbox) \[(.*?)\] \[(.*)\]$", self.process.stderr_text(), re.M)

    def traced(self, kind):
        """(subject, text) of every traced line of that kind (msgbox, inputbox, savedialog,
        caption), in order."""
        return re.findall(r"^%s \[(.*?)\] \[(.*)\]$" % kind, self.process.stderr_text(), re.M)

    def captions(self, form):
        """Every text the labels of the window captioned form were given, in order."""
        return [text for subject, text in self.traced("caption") if subject == form]

    def wait_caption(self, form, text, timeout=30):
        """Waits until a label of that window has been given a text that starts with text."""
        wait_until(lambda: any(shown.startswith(text) for shown in self.captions(form)), timeout,
                   lambda: "no label of %r showed %r; it showed %r" % (form, text, self.captions(form)))

    def answer(self, title, *keys, timeout=30):
        """Waits for the box, then presses keys in it; returns the box's window id."""
        box = self.wait_box(title, timeout=timeout)
        self.session.activate(box)
        self.session.key(box, *keys)
        return box

    def save_as(self, path, timeout=30):
        """Types a full path into the Save dialog and accepts it."""
        dialog = self.session.wait_window(title_regex=r"^Save", pid=self.process, timeout=timeout)
        self.session.activate(dialog)
        self.session.type_text(dialog, path)
        self.session.key(dialog, "Return")
        return dialog

    def main_window(self, timeout=30):
        return self.session.wait_window(title=MAIN_CAPTION, pid=self.process, timeout=timeout)

    def shown_titles(self):
        return [title for wid, title in self.session.windows() if self.session.window_pid(wid) == self.process.pid]

    def viewport_rect(self):
        """The viewport's (x, y, width, height) on the screen: the main window's child X window
        that starts one pixel right of the client area."""
        children = self.session.child_windows(self.main_window())
        candidates = [c for c in children if c[2] < 5000]  # the capture buffer lies far below
        # The client area is the largest of them; the viewport lies one pixel inside its left.
        area = max(candidates, key=lambda c: c[3] * c[4])
        viewport = [c for c in candidates if c[1] == area[1] + 1 and c[2] == area[2]]
        if not viewport:
            raise AssertionError("no viewport among %r" % (children,))
        return viewport[0][1:]

    def exit_status(self, timeout=30):
        return self.process.wait(timeout=timeout)
