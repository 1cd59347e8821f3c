#!/usr/bin/env python3
"""The install: the build installed under a temporary prefix, and once more under DESTDIR, holds
the programs, their desktop entries, icons, manual pages, AppStream metainfo, copyright and
changelog, and every file passes its validator (desktop-file-validate, appstreamcli, groff, man).

CTest runs it with TAVRIN_BUILD_DIR naming the build tree, CMAKE_COMMAND the cmake that made it
and TAVRIN_PROJECT_VERSION the project's version.
"""

import configparser
import os
import re
import stat
import struct
import subprocess
import tempfile
import unittest
import zlib

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("TAVRIN_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
VERSION = os.environ.get("TAVRIN_PROJECT_VERSION", "")

PROGRAMS = ("tavrin", "pellox")
ICON_ART = {"tavrin": "player/icons/tavrin.xpm", "pellox": "grabber/icons/kadrel.xpm"}
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
METAINFO = "share/metainfo/org.zelbo.tavrin.metainfo.xml"
# A size that is no whole multiple of the art is an average of it: by how much, out of 255, a
# channel may differ from the exact share of the art each pixel covers.
AVERAGE_TOLERANCE = 3

EXPECTED_FILES = (
    ["bin/tavrin", "bin/pellox", METAINFO,
     "share/applications/tavrin.desktop", "share/applications/pellox.desktop",
     "share/man/man1/tavrin.1", "share/man/man1/pellox.1",
     "share/doc/tavrin/copyright", "share/doc/tavrin/changelog"]
    + ["share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, name)
       for size in ICON_SIZES for name in PROGRAMS])


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kwargs)


def without_display():
    """The environment less the display, so that an option's answer is seen to need none."""
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def read_xpm(path):
    """The XPM's pixels as rows of (r, g, b, a) tuples; "None" is transparent."""
    with open(path) as f:
        strings = re.findall(r'"((?:[^"\\]|\\.)*)"', f.read())
    width, height, ncolors, cpp = (int(v) for v in strings[0].split()[:4])
    colours = {}
    for line in strings[1:1 + ncolors]:
        key, spec = line[:cpp], line[cpp:].split()
        value = spec[spec.index("c") + 1]
        colours[key] = (0, 0, 0, 0) if value.lower() == "none" else (
            int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
    rows = strings[1 + ncolors:1 + ncolors + height]
    return [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(width)] for row in rows]


def _unfilter(kind, line, previous, bpp):
    out = bytearray(line)
    for i in range(len(out)):
        left = out[i - bpp] if i >= bpp else 0
        up = previous[i]
        corner = previous[i - bpp] if i >= bpp else 0
        if kind == 1:
            out[i] = (out[i] + left) & 0xFF
        elif kind == 2:
            out[i] = (out[i] + up) & 0xFF
        elif kind == 3:
            out[i] = (out[i] + (left + up) // 2) & 0xFF
        elif kind == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            out[i] = (out[i] + predictor) & 0xFF
    return out


def read_png(path):
    """An 8-bit RGB or RGBA PNG's pixels as rows of (r, g, b, a) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is no PNG file" % path)
    offset, idat, header = 8, b"", None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("%s: depth %d, colour type %d, interlace %d" % (path, depth, colour, interlace))
    bpp = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        previous = _unfilter(raw[start], raw[start + 1:start + 1 + stride], previous, bpp)
        pixels = [tuple(previous[x * bpp:(x + 1) * bpp]) for x in range(width)]
        rows.append([p if bpp == 4 else p + (255,) for p in pixels])
    return rows


def area_average(art, size):
    """The art at size x size, each pixel the premultiplied mean of the share of the art it covers."""
    n = len(art)
    scale = n / size
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            sums, total = [0.0] * 4, 0.0
            for sy in range(int(y * scale), min(n, int((y + 1) * scale + 0.999999))):
                h = min(sy + 1, (y + 1) * scale) - max(sy, y * scale)
                for sx in range(int(x * scale), min(n, int((x + 1) * scale + 0.999999))):
                    w = min(sx + 1, (x + 1) * scale) - max(sx, x * scale)
                    r, g, b, a = art[sy][sx]
                    for i, value in enumerate((r * a / 255, g * a / 255, b * a / 255, a)):
                        sums[i] += value * w * h
                    total += w * h
            row.append(tuple(s / total for s in sums))
        out.append(row)
    return out


def premultiplied(pixel):
    r, g, b, a = pixel
    return (r * a / 255, g * a / 255, b * a / 255, a)


class InstallTree(unittest.TestCase):
    """One install under a plain prefix and one under DESTDIR, each checked whole."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="tavrin-install-")
        plain = os.path.join(cls.scratch.name, "prefix")
        staged = os.path.join(cls.scratch.name, "destdir")
        cls.roots = {"--prefix": plain, "DESTDIR": os.path.join(staged, "usr")}
        cls.install(["--prefix", plain], os.environ)
        cls.install(["--prefix", "/usr"], dict(os.environ, DESTDIR=staged))
        cls.root = cls.roots["DESTDIR"]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def install(cls, arguments, env):
        done = run([CMAKE, "--install", BUILD_DIR] + arguments, env=env)
        if done.returncode != 0:
            raise AssertionError("cmake --install %s failed:\n%s%s" % (arguments, done.stdout, done.stderr))

    def path(self, relative):
        return os.path.join(self.root, relative)

    def test_every_install_holds_the_expected_files_with_their_modes(self):
        for how, root in self.roots.items():
            installed = sorted(os.path.relpath(os.path.join(folder, name), root)
                               for folder, _, names in os.walk(root) for name in names)
            self.assertEqual(installed, sorted(EXPECTED_FILES), "nothing missing, nothing else (%s)" % how)
            for relative in EXPECTED_FILES:
                with self.subTest(install=how, file=relative):
                    mode = stat.S_IMODE(os.stat(os.path.join(root, relative)).st_mode)
                    self.assertEqual(mode, 0o755 if relative.startswith("bin/") else 0o644)

    def test_the_installed_programs_answer_version(self):
        for program, first_line in (("tavrin", "Tavrin " + VERSION), ("pellox", "Pellox " + VERSION)):
            with self.subTest(program=program):
                done = run([self.path("bin/" + program), "--version"], env=without_display())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout.splitlines()[0], first_line)

    def test_desktop_entries_validate_and_name_what_is_installed(self):
        for program, hidden in (("tavrin", False), ("pellox", True)):
            with self.subTest(entry=program):
                path = self.path("share/applications/%s.desktop" % program)
                done = run(["desktop-file-validate", path])
                self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
                entry = configparser.ConfigParser(interpolation=None)
                entry.optionxform = str
                entry.read(path)
                desktop = entry["Desktop Entry"]
                self.assertTrue(os.access(self.path("bin/" + desktop["TryExec"]), os.X_OK))
                self.assertEqual(desktop["Exec"].split()[0], program)
                self.assertTrue(os.path.exists(self.path("share/icons/hicolor/32x32/apps/%s.png" % desktop["Icon"])))
                # Started from a menu the grabber has no movie name, so its entry is kept out of menus.
                self.assertEqual(desktop.get("NoDisplay") == "true", hidden)

    def test_metainfo_validates_and_names_what_is_installed(self):
        done = run(["appstreamcli", "validate", "--no-net", "--pedantic", self.path(METAINFO)])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        complaints = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(complaints, [])
        with open(self.path(METAINFO)) as f:
            text = f.read()
        for launchable in re.findall(r'<launchable type="desktop-id">([^<]+)</launchable>', text):
            self.assertTrue(os.path.exists(self.path("share/applications/" + launchable)), launchable)
        self.assertEqual(sorted(re.findall(r"<binary>([^<]+)</binary>", text)), sorted(PROGRAMS))

    def test_manual_pages_format_without_warnings_and_describe_every_option(self):
        for program in PROGRAMS:
            with self.subTest(page=program):
                page = self.path("share/man/man1/%s.1" % program)
                done = run(["groff", "-ww", "-z", "-man", page])
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                shown = run(["man", "-M", self.path("share/man"), program],
                            env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", PAGER="cat"))
                self.assertEqual(shown.returncode, 0, shown.stderr)
                text = shown.stdout
                for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"):
                    self.assertIn("\n" + heading + "\n", text)
                self.assertIn("%s %s" % (program.capitalize(), VERSION), text)
                usage = run([self.path("bin/" + program), "--help"], env=without_display()).stdout
                for option in sorted(set(re.findall(r"^\s+(--\S*)", usage, re.M))):
                    self.assertRegex(text, r"(?m)^\s+%s(\s|$)" % re.escape(option))

    def test_copyright_and_changelog(self):
        with open(self.path("share/doc/tavrin/copyright")) as f:
            self.assertIn("the Tavrin and Pellox developers", f.read())
        with open(self.path("share/doc/tavrin/changelog")) as f:
            self.assertEqual(f.readline().split()[:2], ["tavrin", "(%s)" % VERSION])

    def test_icons_are_the_programs_art_at_every_size(self):
        for program, art_path in ICON_ART.items():
            art = read_xpm(os.path.join(SOURCE_DIR, art_path))
            for size in ICON_SIZES:
                with self.subTest(icon=program, size=size):
                    icon = read_png(self.path("share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, program)))
                    self.assertEqual((len(icon[0]), len(icon)), (size, size))
                    if size % len(art) == 0:
                        self.check_repeated_pixels(icon, art, size // len(art))
                    else:
                        self.check_averaged(icon, art)

    def check_repeated_pixels(self, icon, art, factor):
        """Pixel art at a whole multiple: every pixel of the art, repeated, transparency kept."""
        for y, row in enumerate(icon):
            for x, pixel in enumerate(row):
                wanted = art[y // factor][x // factor]
                if wanted[3] == 0:
                    self.assertEqual(pixel[3], 0, (x, y))
                else:
                    self.assertEqual(pixel, wanted, (x, y))

    def check_averaged(self, icon, art):
        wanted = area_average(art, len(icon))
        worst = max(abs(a - b) for got_row, want_row in zip(icon, wanted)
                    for got, want in zip(got_row, want_row) for a, b in zip(premultiplied(got), want))
        self.assertLessEqual(worst, AVERAGE_TOLERANCE)


if __name__ == "__main__":
    unittest.main()
