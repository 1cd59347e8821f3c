"""The grabber's message boxes, input boxes, Save dialogs and record-control window on every desktop
of the matrix: each is painted on the screen where it is shown.

A window counts as painted when the screen's pixels over its drawable area (read from the root
window) are mostly the window's own pixels, which are not all of one colour. Under weston, whose
Xwayland serves no pixels of the root, the window's own pixels alone are looked at.
"""

import os
import tempfile
import unittest

from desktop_matrix import over_the_matrix, report
from grabber_driver import QUESTION_TITLE, SAVED_TITLE, SINGLE_TITLE, Grabber
from test_grabber_sequence import COUNT_TITLE, DONE_TITLE, NUMBER_TITLE, RECORD_TITLE, START_LABEL, SequenceSession
from xharness import XError, count_different, wait_until

PAINT_SECONDS = 30
# A text field's blinking caret may change between the two reads, and a compositor shows a
# change a moment later: a Save dialog still filling in its list of files on a loaded machine
# (a sanitized build, many tests at once) kept a fifth of its pixels behind under mutter for half
# a minute. A window that is not painted differs all over, as the black boxes did.
DIFFERING_SHARE = 0.5


def window_state(session, wid):
    """How the server and the manager hold a window: its map state and its _NET_WM_STATE, in short."""
    try:
        mapped = {0: "unmapped", 1: "unviewable", 2: "viewable"}.get(session._x.window_attributes(wid)[0], "?")
        states = [session._x.atom_name(atom).replace("_NET_WM_STATE_", "").lower()
                  for atom in session._x.get_cardinals(wid, "_NET_WM_STATE") or []]
    except XError as error:
        return "(%s)" % error
    return "[%s]" % " ".join([mapped] + states)


@over_the_matrix
class MessageBoxesOnEveryDesktop(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.painted = []

    def assert_painted(self, session, wid, what):
        seen = {}

        def painted():
            own = session.own_pixels(wid)
            if own.is_uniform():
                seen["last"] = "its own pixels all of one colour"
                return False
            if session.desktop.rootless:
                return True
            differing = count_different(session.grab_window(wid), own)
            seen["last"] = "%d of its %dx%d pixels differ on the screen" % (differing, own.width, own.height)
            return differing <= DIFFERING_SHARE * own.width * own.height
        def describe():
            stack = ", ".join("0x%x %r %s" % (window, title, window_state(session, window))
                              for window, title in session.windows())
            return "%s (window 0x%x at %r) painted on the screen: %s; the windows, bottom first: %s" % (
                what, wid, session.client_rect(wid), seen.get("last"), stack)
        wait_until(painted, PAINT_SECONDS, describe)
        self.painted.append(what)

    def check(self, desktop):
        with SequenceSession(self, desktop) as paired:
            session, grabber = paired.session, paired.grabber
            self.assert_painted(session, grabber.wait_box(QUESTION_TITLE), "the question")
            grabber.answer(QUESTION_TITLE, "Return")
            for title, text in ((RECORD_TITLE, "2"), (NUMBER_TITLE, "1"), (COUNT_TITLE, "2")):
                self.assert_painted(session, grabber.wait_box(title), "the input box %r" % title)
                paired.answer(title, text)
            dialog = session.wait_window(title_regex=r"^Save", pid=grabber.process)
            self.assert_painted(session, dialog, "the sequence's Save dialog")
            grabber.save_as(os.path.join(self.dir.name, "shot.bmp"))
            self.assert_painted(session, paired.control(), "the record control")
            paired.click_label(START_LABEL)
            paired.press_play_when_told()
            self.assert_painted(session, grabber.wait_box(DONE_TITLE, timeout=30), "the completion box")
            grabber.answer(DONE_TITLE, "Return")
            self.assertEqual(grabber.exit_status(), 0)

            single = Grabber(session, ["run.mov"], cwd=paired.dir)
            single.answer(QUESTION_TITLE, "Escape")
            self.assert_painted(session, single.wait_box(SINGLE_TITLE), "the single-frame instructions")
            single.answer(SINGLE_TITLE, "Return")
            dialog = session.wait_window(title_regex=r"^Save", pid=single.process)
            self.assert_painted(session, dialog, "the single frame's Save dialog")
            single.save_as(os.path.join(self.dir.name, "single.bmp"))
            self.assert_painted(session, single.wait_box(SAVED_TITLE), "the saved box")
            single.answer(SAVED_TITLE, "Return")
            self.assertEqual(single.exit_status(), 0)
            report("message-boxes", desktop, painted=len(self.painted))


if __name__ == "__main__":
    unittest.main()
