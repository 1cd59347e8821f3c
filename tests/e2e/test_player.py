"""Tavrin, the movie player, used as a person would: started with and without a movie, opening
files from its menu, its keys, its grow box, its About box and its exit.

Set TAVRIN_E2E_SHOTS to a folder to keep a screenshot of every state the tests check.
"""

import configparser
import hashlib
import os
import subprocess
import tempfile
import unittest

from movies import make_movie, reference_frame
from player_driver import (ABOUT_CAPTION, APP_NAME, BAR_HEIGHT, EDGE, TITLE_SUFFIX, Player,
                           frame_unchanged)
from xharness import (XSession, bin_path, check_option_answers, check_unwritable_answer_fails, count_different,
                      project_version, wait_until)

_SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_SCREEN = (1280, 1024)


# The kinds of file the player refuses (PlayerTestCase.refused_file makes them), and why, as the
# player says it on standard error.
REFUSED_FILES = [
    ("text", "it is a text file, not a movie"),
    ("empty", "it is an empty file, not a movie"),
    ("wav", "it is a WAV file, which the player cannot read"),
    ("png", "it is a PNG picture, which the player cannot read"),
    ("subtitles", "it has no picture or sound track the player can decode"),
    ("stalled", "it took longer than 5 s to read"),
    ("fifo", "it is not a file"),
]
# The Open dialog does not take the name of a file that is not there: from the command line only.
MISSING_FILE = ("missing", "it does not exist")


def stalling(kind, path):
    """The environment in which every read of the "stalled" file hangs, as on a stalled network disk."""
    return {"TAVRIN_STALL_READS_OF": path} if kind == "stalled" else {}


def refusal_line(path, reason):
    return b"tavrin: " + os.fsencode(path) + b": " + reason.encode()


def refusal_box_text(path, reason):
    """The box's text as the trace writes it: its line break as \\n."""
    return "Cannot open %s.\\n%s%s." % (path, reason[0].upper(), reason[1:])


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + list(arguments), check=True)


class PlayerTestCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="tavrin-e2e-")
        self.addCleanup(self._dir.cleanup)
        self.dir = self._dir.name
        # The driver's own files go elsewhere, so that the movies' folder shows what the player wrote.
        self.scratch = os.path.join(self.dir, "scratch")
        os.mkdir(self.scratch)

    def movie(self, name="run.mov", size="320x240", seconds=4):
        return make_movie(os.path.join(self.dir, name), size=size, fps=25, seconds=seconds)

    def not_a_movie(self, name="notes.mov"):
        path = os.path.join(self.dir, name)
        with open(path, "w") as text:
            text.write("A text file that only calls itself a movie.\n")
        return path

    def refused_file(self, kind):
        """A file the player refuses, made here, of one of the kinds of REFUSED_FILES."""
        path = os.path.join(self.dir, kind + ".mov")
        if kind == "text":
            return self.not_a_movie(path)
        if kind == "empty":
            open(path, "wb").close()
        elif kind == "wav":
            ffmpeg("-f", "lavfi", "-i", "sine=duration=0.5", "-f", "wav", path)
        elif kind == "png":
            ffmpeg("-f", "lavfi", "-i", "color=size=32x32", "-frames:v", "1", "-c:v", "png", "-f", "image2pipe", path)
        elif kind == "subtitles":
            words = os.path.join(self.dir, "words.srt")
            with open(words, "w") as out:
                out.write("1\n00:00:00,000 --> 00:00:01,000\nWords alone.\n")
            ffmpeg("-i", words, "-c:s", "mov_text", path)
        elif kind == "stalled":
            make_movie(path, size="160x120", fps=25, seconds=1)
        elif kind == "fifo":
            os.mkfifo(path)
        return path

    def session(self, wm=True):
        session = XSession(wm=wm, width=_SCREEN[0], height=_SCREEN[1])
        session.start()
        self.addCleanup(session.close)
        return session

    def shot(self, session, name):
        """Keeps a screenshot of the state when TAVRIN_E2E_SHOTS names a folder."""
        folder = os.environ.get("TAVRIN_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            session.screenshot(os.path.join(folder, "%s-%s.png" % (self.id().split(".")[-1], name)))

    def start_with_movie(self, session, movie, size=(320, 240)):
        player = Player(session, self.scratch, [movie])
        player.wait_main_window(os.path.basename(movie) + TITLE_SUFFIX)
        player.wait_fitted(*size)
        player.wait_frame(0)
        return player

    def assert_picture_is_frame(self, player, movie, index, size=(320, 240)):
        # A dialog that has just closed over the picture leaves it to be repainted.
        picture = player.wait_picture()
        self.assertEqual(count_different(picture, reference_frame(movie, index, *size)), 0)

    def assert_fixed_size(self, player):
        _, _, width, height = player.client()
        self.assertEqual(player.size_hints(), ((width, height), (width, height)))


class StartUp(PlayerTestCase):
    def check_untitled(self, wm):
        session = self.session(wm)
        player = Player(session, self.scratch)
        player.wait_main_window("Untitled" + TITLE_SUFFIX)
        self.shot(session, "untitled")
        # A new main window takes two thirds of the screen each way; with no movie the view is
        # empty and fills the client area under the menu bar.
        _, _, width, height = player.client()
        self.assertEqual((width, height), (_SCREEN[0] * 2 // 3, _SCREEN[1] * 2 // 3))
        self.assert_fixed_size(player)
        self.assertIsNone(player.locate_picture())
        inside = player.grab_client().crop(EDGE, height // 2, width - 2 * EDGE, height // 2 - EDGE)
        self.assertEqual(len(inside.color_counts()), 1, "the empty view shows one colour")
        self.assertEqual(player.other_windows(), [])

    def test_without_arguments_an_untitled_document_opens(self):
        self.check_untitled(wm=True)

    def test_without_arguments_and_without_a_window_manager(self):
        self.check_untitled(wm=False)

    def check_with_movie(self, wm):
        session = self.session(wm)
        movie = self.movie()
        player = self.start_with_movie(session, movie)
        self.shot(session, "movie")
        self.assertEqual(player.title(), "run.mov - Tavrin Zelbo")
        self.assert_picture_is_frame(player, movie, 0)
        self.assert_fixed_size(player)
        # The window manager's frame lies around the client area, not inside it.
        left, right, top, bottom = session.frame_extents(player.wid)
        _, _, outer_width, outer_height = session.outer_rect(player.wid)
        self.assertEqual(outer_width, 320 + 2 * EDGE + left + right)
        menu_height = player.fit()[0]
        self.assertEqual(outer_height, menu_height + 240 + BAR_HEIGHT + 2 * EDGE + top + bottom)

    def test_with_a_movie_the_window_fits_movie_and_bar(self):
        self.check_with_movie(wm=True)

    def test_with_a_movie_and_without_a_window_manager(self):
        self.check_with_movie(wm=False)

    def test_a_refused_file_on_the_command_line_is_named_in_a_box_and_a_line_and_ends_the_program(self):
        session = self.session()
        for kind, reason in REFUSED_FILES + [MISSING_FILE]:
            with self.subTest(kind):
                path = self.refused_file(kind)
                player = Player(session, self.scratch, [path], env_extra=stalling(kind, path))
                self.assertEqual(player.dismiss_box(), refusal_box_text(path, reason))
                self.assertEqual(player.exit_status(), 1)
                self.assertEqual(player.own_stderr_lines(), [refusal_line(path, reason)])
                self.assertEqual(len(player.boxes()), 1)

    def test_without_a_screen_a_refusal_is_the_line_alone(self):
        session = self.session()
        text = self.refused_file("text")
        # The shell refuses these itself, before the toolbox sees them.
        fifo, missing = self.refused_file("fifo"), self.refused_file("missing")
        movie = self.movie(seconds=1)
        no_display = {"DISPLAY": "", "QT_QPA_PLATFORM": ""}
        cases = [
            ("a refused file, no display", [text], no_display, refusal_line(text, dict(REFUSED_FILES)["text"])),
            ("a FIFO, no display", [fifo], no_display, refusal_line(fifo, dict(REFUSED_FILES)["fifo"])),
            ("a missing file, no display", [missing], no_display, refusal_line(missing, MISSING_FILE[1])),
            ("a refused file on the offscreen platform", [text], dict(no_display, QT_QPA_PLATFORM="offscreen"),
             refusal_line(text, dict(REFUSED_FILES)["text"])),
            ("a movie, no display", [movie], no_display,
             b"tavrin: needs an X server: no X display is named (DISPLAY is not set)"),
            ("no movie, no display", [], no_display,
             b"tavrin: needs an X server: no X display is named (DISPLAY is not set)"),
        ]
        for label, args, environment, line in cases:
            with self.subTest(label):
                player = Player(session, self.scratch, args, env_extra=environment)
                self.assertEqual(player.exit_status(), 1)
                self.assertEqual(player.own_stderr_lines(), [line])
                self.assertEqual(player.boxes(), [])

    def test_version_record_and_desktop_entry_agree(self):
        out = subprocess.run([bin_path("tavrin"), "--version"], capture_output=True, text=True, check=True,
                             env={"PATH": os.environ.get("PATH", "")}).stdout
        facts = dict(line.split(": ", 1) for line in out.splitlines()[1:])
        self.assertEqual(out.splitlines()[0], "Tavrin 1.0.0.1")
        self.assertEqual(facts, {
            "File version": "1.0.0.1", "Product version": "1.0.0.1", "File description": "Zelbo MOV Player",
            "Internal name": "Tavrin", "Legal trademarks": "Zelbo", "Private build": "Beta1",
            "Flags": "debug private-build"})
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(_SOURCE_DIR, "player", "tavrin.desktop"))
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["Exec"].split()[0], "tavrin")
        self.assertEqual(desktop["X-Tavrin-FileVersion"], facts["File version"])
        self.assertEqual(desktop["X-Tavrin-ProductVersion"], facts["Product version"])
        self.assertEqual(desktop["Comment"], facts["File description"])
        self.assertEqual(desktop["X-Tavrin-FileDescription"], facts["File description"])
        self.assertEqual(desktop["X-Tavrin-InternalName"], facts["Internal name"])
        self.assertEqual(desktop["X-Tavrin-LegalTrademarks"], facts["Legal trademarks"])
        self.assertEqual(desktop["X-Tavrin-PrivateBuild"], facts["Private build"])
        self.assertEqual(desktop["X-Tavrin-Flags"].rstrip(";").split(";"), facts["Flags"].split())



class OpeningFiles(PlayerTestCase):
    def test_a_second_movie_from_file_open_replaces_the_first_and_the_window_refits(self):
        session = self.session()
        player = self.start_with_movie(session, self.movie())
        second = self.movie("small.mov", size="192x144")
        player.open_file(second)
        player.wait_title("small.mov" + TITLE_SUFFIX)
        player.wait_fitted(192, 144)
        player.wait_frame(0)
        self.shot(session, "second-movie")
        self.assert_picture_is_frame(player, second, 0, (192, 144))
        self.assert_fixed_size(player)

    def test_a_second_movie_refits_without_a_window_manager_too(self):
        session = self.session(wm=False)
        player = self.start_with_movie(session, self.movie())
        player.open_file(self.movie("small.mov", size="192x144"))
        player.wait_title("small.mov" + TITLE_SUFFIX)
        player.wait_fitted(192, 144)

    def test_opening_the_open_file_again_reloads_nothing(self):
        session = self.session()
        movie = self.movie()
        player = self.start_with_movie(session, movie)
        player.keys("Right", "Right", "Right", "Right")
        player.wait_frame(4)
        player.open_file(movie)
        # A reload would show frame 0 again.
        self.assertTrue(frame_unchanged(player, 4))
        self.assertEqual(player.title(), "run.mov" + TITLE_SUFFIX)

    def test_a_refused_file_from_the_menu_is_named_in_a_box_and_the_movie_stays_on_its_frame(self):
        session = self.session()
        movie = self.movie()
        # Only the file named stalls; the movie shown reads as usual.
        player = Player(session, self.scratch, [movie],
                        env_extra=stalling("stalled", os.path.join(self.dir, "stalled.mov")))
        player.wait_main_window("run.mov" + TITLE_SUFFIX)
        player.wait_fitted(320, 240)
        player.keys("Right", "Right", "Right")
        player.wait_frame(3)
        client = player.client()
        for kind, reason in REFUSED_FILES:
            with self.subTest(kind):
                path = self.refused_file(kind)
                player.open_file(path)
                self.assertEqual(player.dismiss_box(), refusal_box_text(path, reason))
                self.shot(session, "refused-" + kind)
                self.assertEqual(player.title(), "run.mov" + TITLE_SUFFIX)
                self.assertEqual(player.client(), client)
                self.assertTrue(frame_unchanged(player, 3))
                self.assertEqual(player.own_stderr_lines()[-1], refusal_line(path, reason))
        self.assert_picture_is_frame(player, movie, 3)

    def test_ctrl_n_keeps_the_movie_shown_and_playable_under_the_untitled_title(self):
        session = self.session()
        movie = self.movie()
        player = self.start_with_movie(session, movie)
        player.keys("ctrl+n")
        player.wait_title("Untitled" + TITLE_SUFFIX)
        self.shot(session, "ctrl-n")
        self.assert_picture_is_frame(player, movie, 0)
        player.keys("space")
        wait_until(lambda: (player.shown_frame() or 0) > 5, 20, "the movie did not play after Ctrl+N")

    def test_ctrl_s_leaves_the_movie_file_untouched(self):
        session = self.session()
        movie = self.movie()
        with open(movie, "rb") as original:
            digest = hashlib.sha256(original.read()).hexdigest()
        stamp = os.stat(movie).st_mtime_ns
        player = self.start_with_movie(session, movie)
        player.keys("ctrl+s")
        player.keys("ctrl+n", "ctrl+s")
        player.wait_title("Untitled" + TITLE_SUFFIX)
        self.assertEqual(player.other_windows(), [], "saving asked for something")
        with open(movie, "rb") as after:
            self.assertEqual(hashlib.sha256(after.read()).hexdigest(), digest)
        self.assertEqual(os.stat(movie).st_mtime_ns, stamp)
        self.assertEqual(sorted(os.listdir(self.dir)), ["run.mov", "scratch"])



class CommandLine(PlayerTestCase):
    def test_options_are_answered_without_a_display(self):
        usage = "Usage: tavrin [OPTION] [--] [MOVIE]"
        unknown = "tavrin: unrecognized option '%s'; try 'tavrin --help' for more information"
        cases = [
            (["--help"], 0, "stdout", usage),
            (["--help", "run.mov"], 0, "stdout", usage),
            (["--version"], 0, "stdout", "Tavrin " + project_version()),
            (["--version", "--help"], 0, "stdout", "Tavrin " + project_version()),
            (["--bogus"], 2, "stderr", unknown % "--bogus"),
            (["--versio"], 2, "stderr", unknown % "--versio"),
            (["-q", "run.mov"], 2, "stderr", unknown % "-q"),
            (["-"], 2, "stderr", unknown % "-"),
        ]
        check_option_answers(self, "tavrin", cases)

    def test_an_answer_that_cannot_be_written_fails(self):
        check_unwritable_answer_fails(self, "tavrin")

    def test_the_toolkits_own_options_may_come_before_the_movie(self):
        session = self.session()
        movie = self.movie(seconds=2)
        cases = [
            ["-style", "Fusion"],
            ["--style=Fusion"],
            ["-stylesheet", os.devnull],
            ["-name", "tavrin-e2e"],
            ["--display", session.display],
            ["--platform", "xcb"],
            ["-reverse"],
        ]
        for options in cases:
            with self.subTest(options=options):
                player = Player(session, self.scratch, options + [movie])
                player.wait_main_window("run.mov" + TITLE_SUFFIX)
                player.wait_fitted(320, 240)
                player.wait_frame(0)
                self.assertEqual(player.own_stderr_lines(), [])
                session.close_window(player.wid)
                self.assertEqual(player.exit_status(), 0)

    def test_a_movie_named_like_an_option_opens_after_the_end_of_the_options(self):
        session = self.session()
        odd = self.movie("-odd.mov", seconds=2)
        # Named after one of Qt's own options, which the toolkit must not take out of the command line.
        self.movie("-reverse", seconds=2)
        cases = [
            (["--", odd], "-odd.mov"),
            (["--", "-odd.mov"], "-odd.mov"),
            (["--", "-reverse"], "-reverse"),
            (["-platform", "xcb", "--", "-odd.mov"], "-odd.mov"),
        ]
        for args, shown in cases:
            with self.subTest(args=args):
                player = Player(session, self.scratch, args, cwd=self.dir)
                player.wait_main_window(shown + TITLE_SUFFIX)
                player.wait_fitted(320, 240)
                player.wait_frame(0)
                self.assertEqual(player.own_stderr_lines(), [])
                session.close_window(player.wid)
                self.assertEqual(player.exit_status(), 0)


# A folder and a movie named in Latin-1, as an old system wrote them: neither name is UTF-8.
# Python hands such a name over as its bytes when it is given as os.fsdecode's text.
LATIN1_FOLDER = b"\xc9t\xe9"
LATIN1_MOVIE = b"caf\xe9.mov"
# The movie's name as Qt shows it in the title: each byte that is no UTF-8 as U+FFFD.
LATIN1_MOVIE_SHOWN = "caf\ufffd.mov"
REFUSAL = b": the path is %d bytes long, and the player opens paths of at most 254 bytes"
REFUSAL_SHOWN = "The path is %d bytes long, and the player opens paths of at most 254 bytes."


class FileNames(PlayerTestCase):
    def latin1_movie(self, size):
        folder = os.path.join(self.dir, os.fsdecode(LATIN1_FOLDER))
        os.makedirs(folder, exist_ok=True)
        return self.movie(os.path.join(folder, os.fsdecode(LATIN1_MOVIE)), size=size, seconds=2)

    def test_a_latin1_name_on_the_command_line_opens_and_shows(self):
        session = self.session()
        movie = self.latin1_movie("320x240")
        folder = os.path.dirname(movie)
        cases = [
            ("the full path", [movie], None),
            ("the name alone, from inside its Latin-1 folder", [os.fsdecode(LATIN1_MOVIE)], folder),
            ("the full path after Qt's own option and its value", ["-platform", "xcb", movie], None),
        ]
        for label, args, cwd in cases:
            with self.subTest(label):
                player = Player(session, self.scratch, args, cwd=cwd)
                player.wait_main_window(LATIN1_MOVIE_SHOWN + TITLE_SUFFIX)
                player.wait_fitted(320, 240)
                player.wait_frame(0)
                self.assert_picture_is_frame(player, movie, 0)
                self.assertEqual(player.own_stderr_lines(), [])
                session.close_window(player.wid)
                self.assertEqual(player.exit_status(), 0)

    def test_a_latin1_name_typed_into_the_open_dialog_as_qt_shows_it_opens(self):
        # Qt's list leaves a name that is not UTF-8 out, so the name is typed as Qt would show it.
        session = self.session()
        session.give_key_to("\ufffd")
        player = self.start_with_movie(session, self.movie())
        in_latin1_folder = self.latin1_movie("192x144")
        beside = self.movie(os.fsdecode(LATIN1_MOVIE), size="160x120")
        shown_folder = os.path.join(self.dir, LATIN1_FOLDER.decode("utf-8", "replace"))
        cases = [
            ("a folder, then the name in it", (self.dir, LATIN1_MOVIE_SHOWN), beside, (160, 120)),
            ("the full path through a Latin-1 folder", (os.path.join(shown_folder, LATIN1_MOVIE_SHOWN),),
             in_latin1_folder, (192, 144)),
        ]
        for label, typed, movie, size in cases:
            with self.subTest(label):
                player.open_file(*typed)
                player.wait_fitted(*size)
                player.wait_frame(0)
                self.shot(session, "latin1-" + str(size[0]))
                self.assertEqual(player.title(), LATIN1_MOVIE_SHOWN + TITLE_SUFFIX)
                self.assert_picture_is_frame(player, movie, 0, size)
                self.assertEqual(player.other_windows(), [])

    def path_of_length(self, length, name):
        """A path of exactly `length` bytes in the test's folder, ending in the name (bytes), its
        folders (made here) 100 bytes or less each."""
        base = os.fsencode(self.dir) + b"/"
        middle = bytearray(b"d" * (length - len(base) - len(name) - 1))
        for slash in range(100, len(middle) - 1, 100):
            middle[slash] = ord("/")
        os.makedirs(base + bytes(middle))
        return base + bytes(middle) + b"/" + name

    def test_a_path_over_254_bytes_is_refused_in_a_box_and_a_line_on_standard_error(self):
        session = self.session()
        cases = [(254, b"run.mov"), (255, b"run.mov"), (300, LATIN1_MOVIE)]
        for length, name in cases:
            with self.subTest(length=length, name=name):
                path = self.path_of_length(length, name)
                self.assertEqual(len(path), length)
                movie = self.movie(os.fsdecode(path), size="160x120", seconds=1)
                player = Player(session, self.scratch, [movie])
                if length <= 254:
                    player.wait_main_window(os.fsdecode(name) + TITLE_SUFFIX)
                    player.wait_fitted(160, 120)
                    session.close_window(player.wid)
                    self.assertEqual(player.exit_status(), 0)
                    self.assertEqual(player.own_stderr_lines(), [])
                else:
                    # As for a file that is no movie the player says why and ends with status 1.
                    self.assertEqual(player.dismiss_box(), "Cannot open %s.\\n%s" % (
                        path.decode("utf-8", "replace"), REFUSAL_SHOWN % length))
                    self.assertEqual(player.exit_status(), 1)
                    self.assertEqual(player.own_stderr_lines(), [b"tavrin: " + path + REFUSAL % length])

    def test_a_path_over_254_bytes_from_the_open_dialog_leaves_the_movie_shown(self):
        session = self.session()
        shown = self.movie()
        player = self.start_with_movie(session, shown)
        path = self.path_of_length(255, b"run.mov")
        self.movie(os.fsdecode(path), size="160x120", seconds=1)
        player.open_file(os.fsdecode(path))
        self.assertEqual(player.dismiss_box(), "Cannot open %s.\\n%s" % (os.fsdecode(path), REFUSAL_SHOWN % 255))
        self.assertEqual(player.own_stderr_lines(), [b"tavrin: " + path + REFUSAL % 255])
        self.assertEqual(player.title(), "run.mov" + TITLE_SUFFIX)
        self.assert_picture_is_frame(player, shown, 0)
        self.assertEqual(player.other_windows(), [])


class MenusAndKeys(PlayerTestCase):
    EDIT_KEYS = ("ctrl+z", "alt+BackSpace", "ctrl+x", "shift+Delete", "ctrl+c", "ctrl+Insert", "ctrl+v",
                 "shift+Insert")

    @staticmethod
    def ink_pixels(image):
        """Pixels as dark as enabled menu text; disabled text is drawn in a light grey."""
        return sum(count for (r, g, b), count in image.color_counts().items() if max(r, g, b) < 80)

    def keep_popup(self, player, wid, name):
        folder = os.environ.get("TAVRIN_E2E_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            player.grab_popup(wid).save_png(os.path.join(folder, "%s-%s.png" % (self.id().split(".")[-1], name)))

    def test_the_edit_items_are_disabled_and_their_keys_do_nothing(self):
        session = self.session()
        player = self.start_with_movie(session, self.movie())
        file_menu = player.open_menu("f")
        # Painting follows mapping, so each drop-down is read once its items show.
        wait_until(lambda: self.ink_pixels(player.grab_popup(file_menu)) > 50, 10, "File's items are not enabled")
        self.keep_popup(player, file_menu, "file-menu")
        session.xdotool("key", "--delay", 30, "Escape", "Escape")
        edit_menu = player.open_menu("e")
        wait_until(lambda: len(player.grab_popup(edit_menu).color_counts()) > 8, 10, "the Edit menu is not drawn")
        self.keep_popup(player, edit_menu, "edit-menu")
        self.assertEqual(self.ink_pixels(player.grab_popup(edit_menu)), 0, "an Edit item is enabled")
        # Clicking them chooses nothing either. Escape closes the drop-down, and a second leaves
        # the menu bar, so that the arrow keys reach the movie again.
        _, mx, my, mw, mh = next(child for child in session.child_windows(session.root) if child[0] == edit_menu)
        for fraction in (0.12, 0.4, 0.62, 0.86):
            session.click(mx + mw // 3, my + int(mh * fraction))
        self.assertTrue(session.is_visible(edit_menu), "a click on a disabled item closed the menu")
        session.xdotool("key", "--delay", 30, "Escape", "Escape")
        player.keys("Right", "Right", "Right")
        player.wait_frame(3)
        client = player.client()
        player.keys(*self.EDIT_KEYS + ("F6", "shift+F6"))
        self.assertTrue(frame_unchanged(player, 3))
        self.assertEqual(player.title(), "run.mov" + TITLE_SUFFIX)
        self.assertEqual(player.client(), client)
        self.assertEqual(player.other_windows(), [])
        self.assertTrue(player.still_running())

    def test_the_about_box_shows_its_texts_and_closes_with_ok(self):
        session = self.session()
        player = self.start_with_movie(session, self.movie())
        player.menu("h", "a")
        about = player.wait_dialog(ABOUT_CAPTION)
        self.shot(session, "about")
        _, _, width, height = session.client_rect(about)
        # 217 x 55 dialog units for some whole-pixel base units of the dialog's 8-point font.
        self.assertTrue(any(round(217 * x / 4 + 1e-9) == width for x in range(4, 12)), width)
        self.assertTrue(any(round(55 * y / 8 + 1e-9) == height for y in range(8, 22)), height)
        session.key(about, "Return")
        session.wait_gone(about)
        self.assertTrue(player.still_running())
        self.assertEqual(player.other_windows(), [])

    def test_exit_with_a_movie_loaded_asks_nothing(self):
        session = self.session()
        player = self.start_with_movie(session, self.movie())
        player.keys("space")
        player.menu("f", "x")
        self.assertEqual(player.exit_status(), 0)

    def test_closing_the_window_asks_nothing_either(self):
        session = self.session()
        player = self.start_with_movie(session, self.movie())
        session.close_window(player.wid)
        self.assertEqual(player.exit_status(), 0)


class Sizing(PlayerTestCase):
    def test_the_grow_box_resizes_view_and_main_window(self):
        session = self.session()
        movie = self.movie()
        player = self.start_with_movie(session, movie)
        x, y, width, height = player.client()
        # The grow box is the bar's last 16 pixels, at the view's bottom right.
        grow_x, grow_y = x + EDGE + 320 - 8, y + height - EDGE - 8
        session.drag(grow_x, grow_y, grow_x + 80, grow_y + 60, steps=12)
        player.wait_fitted(400, 300)
        self.shot(session, "grown")
        self.assert_fixed_size(player)
        self.assertEqual(player.shown_frame(), 0)

    def test_a_size_imposed_by_another_program_is_taken_back(self):
        # Without a window manager nothing stands between another program's resize and the window.
        session = self.session(wm=False)
        player = self.start_with_movie(session, self.movie())
        client = player.client()
        session.xdotool("windowsize", player.wid, 500, 420)
        wait_until(lambda: player.client() == client, 20,
                   lambda: "the window kept the imposed size: %r, not %r" % (player.client(), client))
        player.wait_fitted(320, 240)

    def test_the_main_window_cannot_be_resized_or_maximized_by_hand(self):
        session = self.session()
        player = self.start_with_movie(session, self.movie())
        client = player.client()
        ox, oy, ow, oh = session.outer_rect(player.wid)
        session.drag(ox + ow - 1, oy + oh - 1, ox + ow + 100, oy + oh + 80)
        session.drag(ox + ow // 2, oy + oh - 1, ox + ow // 2, oy + oh + 80)
        # The title bar's double click maximizes a window that may be resized.
        _, _, top, _ = session.frame_extents(player.wid)
        session.click(ox + ow // 2, oy + top // 2, count=2)
        moved = player.client()
        self.assertEqual(moved[2:], client[2:])
        self.assertTrue(player.is_fitted(320, 240))


if __name__ == "__main__":
    unittest.main()
