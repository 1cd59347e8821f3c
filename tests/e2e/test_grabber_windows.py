"""Pellox's two windows as designed, on a real X server with a window manager, and the
record-control window's Start Recording and Stop Recording clicked as a person would.

The grabber shows both windows side by side in a hidden mode that only the tests use. Set
PELLOX_E2E_SHOTS to a folder to keep a screenshot of every state the tests check.
"""

import os
import struct
import unittest

from xharness import XSession, bin_path, wait_until

TEST_MODE = "--show-windows-for-test"
KADREL_TITLE = "Zelbo Mov Grabber"
FRMCOUNT_TITLE = "Zelbo - Record Control"
SCREEN = (1280, 1024)

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
RED, GREEN, BLUE, CYAN = (255, 0, 0), (0, 255, 0), (0, 0, 255), (0, 255, 255)

# The record-control window's labels in its client pixels at 96 dpi (15 twips a pixel).
LABEL_RECTS = {
    "Label8": (149, 65, 16, 14),
    "Label7": (264, 97, 85, 14),
    "Label6": (117, 97, 78, 14),
    "Label5": (3, 97, 75, 14),
    "Label3": (1, 5, 145, 22),
    "Label2": (198, 7, 144, 22),
    "Label1": (36, 33, 279, 34),
}


def crop(image, rect):
    x, y, width, height = rect
    return image.crop(x, y, width, height)


def colour_pixels_outside(image, colour, rects):
    """How many pixels of exactly that colour lie outside all the rectangles."""
    total = image.count_color(colour)
    return total - sum(crop(image, rect).count_color(colour) for rect in rects)


class GrabberWindows(unittest.TestCase):
    def setUp(self):
        self.session = XSession(wm=True, width=SCREEN[0], height=SCREEN[1])
        self.session.start()
        self.addCleanup(self.session.close)
        self.grabber = self.session.spawn([bin_path("pellox"), TEST_MODE])
        self.kadrel = self.session.wait_window(title=KADREL_TITLE, pid=self.grabber)
        self.frmcount = self.session.wait_window(title=FRMCOUNT_TITLE, pid=self.grabber)
        self.wait_for_output("RecordControlLoaded=-1 StartRequested=0")

    def keep_screenshot(self, name):
        folder = os.environ.get("PELLOX_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.session.screenshot(os.path.join(folder, "%s-%s.png" % (self.id().split(".")[-1], name)))

    def wait_for_output(self, line):
        wait_until(lambda: line in self.grabber.stdout_text().splitlines(), 10,
                   lambda: "pellox printed %r, not %r" % (self.grabber.stdout_text(), line))

    def kadrel_client(self):
        """(x, y, width, height) on the screen of Kadrel's client area, the window under its menu bar."""
        x, y, width, height = self.session.client_rect(self.kadrel)
        children = [c for c in self.session.child_windows(self.kadrel) if c[1] == x and c[3] == width]
        below_menu = [c for c in children if c[2] > y]
        self.assertEqual(len(below_menu), 1, "one child window under the menu bar: %r" % (children,))
        return below_menu[0][1:]

    def frmcount_picture(self):
        return self.session.grab_window(self.frmcount)

    def wait_for_picture(self, check, describe):
        """Waits until check(picture of the record-control window) holds; returns that picture."""
        return wait_until(lambda: (lambda p: p if check(p) else None)(self.frmcount_picture()), 10, describe)

    def click_label(self, name):
        x, y = self.session.client_rect(self.frmcount)[:2]
        left, top, width, height = LABEL_RECTS[name]
        self.session.click(x + left + width // 2, y + top + height // 2)

    def test_main_window_is_as_designed(self):
        session = self.session
        x, y, width, height = session.client_rect(self.kadrel)
        cx, cy, client_width, client_height = self.kadrel_client()
        self.assertEqual((client_width, client_height), (344, 331), "5160 by 4965 twips")
        menu_height = cy - y
        self.assertGreater(menu_height, 10)
        self.assertEqual((width, height), (344, 331 + menu_height))

        # Centred on the screen, frame and all.
        ox, oy, outer_width, outer_height = session.outer_rect(self.kadrel)
        self.assertLessEqual(abs(ox + outer_width / 2 - SCREEN[0] / 2), 1)
        self.assertLessEqual(abs(oy + outer_height / 2 - SCREEN[1] / 2), 1)

        # Picture2 starts one pixel left of the client area and is two pixels wider;
        # Picture1 lies wholly below it.
        rects = [c[1:] for c in session.child_windows(self.kadrel)]
        self.assertIn((cx - 1, cy, 346, 238), rects)
        self.assertIn((cx + 101, cy + 463, 592, 258), rects)

        client = session.grab(cx, cy, client_width, client_height)
        self.keep_screenshot("designed")
        below_viewport = client.crop(0, 238, client_width, client_height - 238)
        self.assertEqual(below_viewport.count_color(WHITE), below_viewport.width * below_viewport.height,
                         "the client background is white")
        viewport = client.crop(0, 0, client_width, 238)
        colours = viewport.color_counts()
        self.assertEqual(len(colours), 1, "the viewport is one plain colour: %r" % (colours.most_common(3),))
        self.assertNotEqual(next(iter(colours)), WHITE)

        # The menu bar: one item, "Grabber", at its left end.
        bar = session.grab(x, y, width, menu_height)
        background = bar.color_counts().most_common(1)[0][0]
        text_columns = [column for column in range(width)
                        if any(sum(background) - sum(bar.pixel(column, row)) > 200 for row in range(menu_height))]
        self.assertTrue(text_columns, "the menu bar shows its item")
        self.assertLess(max(text_columns), 80, "and nothing but that one short item")

    def test_grabber_menu_item_does_nothing(self):
        x, y = self.session.client_rect(self.kadrel)[:2]
        def shown_windows():
            # Top-level windows and their frames, and popups, which are children of the root too.
            return {child[0] for child in self.session.child_windows(self.session.root)}
        before = shown_windows()
        self.session.click(x + 20, y + 8)
        # A click that the grabber handles after the menu's shows that the menu's click is over;
        # an open menu would have taken it for itself.
        self.click_label("Label3")
        self.wait_for_output("RecordControlLoaded=-1 StartRequested=-1")
        self.assertEqual(shown_windows(), before, "no menu or window opens")
        self.assertTrue(self.grabber.running())

    def test_record_control_window_is_as_designed(self):
        x, y, width, height = self.session.client_rect(self.frmcount)
        self.assertEqual((width, height), (354, 123), "5310 by 1845 twips")
        self.assertNotIn("_NET_WM_ACTION_RESIZE", self.allowed_actions(self.frmcount), "fixed single border")
        self.assertIn("_NET_WM_ACTION_RESIZE", self.allowed_actions(self.kadrel), "sizable border")

        picture = self.wait_for_picture(lambda p: crop(p, LABEL_RECTS["Label2"]).count_color(GREEN) > 50,
                                        "Stop Recording drawn")
        self.keep_screenshot("designed")
        self.assertGreater(crop(picture, LABEL_RECTS["Label3"]).count_color(CYAN), 100, "Start Recording in cyan")
        self.assertGreater(crop(picture, LABEL_RECTS["Label2"]).count_color(GREEN), 100, "Stop Recording in green")
        for name in ("Label5", "Label6", "Label7"):
            self.assertGreater(crop(picture, LABEL_RECTS[name]).count_color(BLUE), 20, name + " in blue")
        label1 = crop(picture, LABEL_RECTS["Label1"])
        self.assertEqual(label1.count_color(BLACK), label1.width * label1.height, "Recording in 3 is hidden")
        self.assertEqual(picture.count_color(RED), 0, "no red: the warning label is empty")
        for colour in (CYAN, GREEN, BLUE):
            self.assertEqual(colour_pixels_outside(picture, colour, LABEL_RECTS.values()), 0,
                             "every text stays inside its label")
        # What is not text is the black background.
        self.assertGreater(picture.count_color(BLACK), width * height * 0.8)

    def icon_pixels(self, wid):
        """The window's icon as (width, height, [(r, g, b, alpha), ...]), from _NET_WM_ICON."""
        values = self.session._x.get_cardinals(wid, "_NET_WM_ICON")
        width, height = values[:2]
        argb = values[2:2 + width * height]
        return width, height, [((v >> 16) & 255, (v >> 8) & 255, v & 255, v >> 24) for v in argb]

    def test_icons_are_the_eye_and_the_film_reel(self):
        width, height, eye = self.icon_pixels(self.kadrel)
        self.assertEqual((width, height), (32, 32))
        self.assertGreater(sum(1 for r, g, b, a in eye if b > r + 60 and b > g + 20), 60, "a blue iris")
        width, height, reel = self.icon_pixels(self.frmcount)
        self.assertEqual((width, height), (32, 32))
        self.assertTrue(all(r == g == b for r, g, b, a in reel if a), "a grey reel")
        self.assertGreater(sum(1 for *_, a in reel if a), 500)

    def allowed_actions(self, wid):
        prop = self.session._x.get_property(wid, "_NET_WM_ALLOWED_ACTIONS")
        atoms = struct.unpack("<%dI" % (len(prop[2]) // 4), prop[2]) if prop else ()
        return {self.session._x.atom_name(atom) for atom in atoms}

    def test_start_recording_then_stop_recording(self):
        self.click_label("Label3")
        self.wait_for_output("RecordControlLoaded=-1 StartRequested=-1")
        picture = self.wait_for_picture(lambda p: crop(p, LABEL_RECTS["Label3"]).count_color(CYAN) == 0,
                                        "Start Recording hidden after its click")
        self.keep_screenshot("started")
        self.assertGreater(crop(picture, LABEL_RECTS["Label2"]).count_color(GREEN), 100, "Stop Recording shown")
        label3 = crop(picture, LABEL_RECTS["Label3"])
        self.assertEqual(label3.count_color(BLACK), label3.width * label3.height)

        self.click_label("Label2")
        self.assertEqual(self.grabber.wait(10), 0, "Stop Recording ends the program")
        self.assertNotIn("pellox:", self.grabber.stderr_text(), "without an error")

    def test_clicks_on_other_labels_do_nothing(self):
        for name in ("Label8", "Label7", "Label6", "Label5", "Label1"):
            self.click_label(name)
        self.session.click(*self.session.client_rect(self.kadrel)[:2])
        picture = self.frmcount_picture()
        self.assertGreater(crop(picture, LABEL_RECTS["Label3"]).count_color(CYAN), 100)
        self.assertTrue(self.grabber.running())
        self.assertEqual(self.grabber.stdout_text().splitlines(), ["RecordControlLoaded=-1 StartRequested=0"])

    def test_closing_runs_no_handler_and_the_last_window_ends_the_program(self):
        # The window manager's close, as the title bar's close button asks for it.
        self.session.close_window(self.frmcount)
        self.session.wait_gone(self.frmcount)
        self.assertTrue(self.grabber.running(), "the main window is still open")
        self.session.close_window(self.kadrel)
        self.assertEqual(self.grabber.wait(10), 0)
        self.assertEqual(self.grabber.stdout_text().splitlines(), ["RecordControlLoaded=-1 StartRequested=0"])


if __name__ == "__main__":
    unittest.main()
