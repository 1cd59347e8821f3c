"""The programs' own code compiles without the headers of the libraries that the platform layers own.

Every source of the player and the grabber (player/, grabber/) is compiled once more, with the
command the build used for it (compile_commands.json) and only the syntax checked, but with the
compiler's own include folders replaced by folders of links that leave out FFmpeg's, SDL's and
Xlib's headers. A program file, or any platform header it includes, that reaches one of those
libraries fails to compile. The libraries are linked into the programs all the same, as the static
platform libraries need them, so this is where a program file calling them directly shows.

Probe files that include one header of each library must fail under the same folders and compile
without them, so that the check is seen to catch what it looks for.

    TAVRIN_BUILD_DIR   the build tree whose compile_commands.json is checked
"""

import concurrent.futures
import json
import os
import pathlib
import shlex
import subprocess
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
PROGRAM_FOLDERS = ("player", "grabber")
# The folders the libraries' headers sit in, under the compiler's include folders.
HIDDEN = {"X11", "SDL2", "libavcodec", "libavformat", "libavutil", "libavdevice", "libavfilter",
          "libswscale", "libswresample", "libpostproc"}
PROBES = [
    ("FFmpeg", "libavutil/version.h", "#include <libavutil/version.h>\nint main() { return LIBAVUTIL_VERSION_MAJOR < 0; }\n"),
    ("SDL", "SDL2/SDL.h", "#include <SDL2/SDL.h>\nint main() { return SDL_Init(0); }\n"),
    ("Xlib", "X11/Xlib.h", "#include <X11/Xlib.h>\nint main() { return XOpenDisplay(nullptr) != nullptr; }\n"),
]


def build_dir():
    return pathlib.Path(os.environ["TAVRIN_BUILD_DIR"])


def program_commands():
    """The build's compile commands of the programs' own sources."""
    entries = json.loads((build_dir() / "compile_commands.json").read_text())
    roots = [SOURCE_DIR / folder for folder in PROGRAM_FOLDERS]
    return [entry for entry in entries if any(pathlib.Path(entry["file"]).is_relative_to(root) for root in roots)]


def syntax_only(entry, source):
    """The entry's command turned into a syntax check of source: no object, no dependency file."""
    words = shlex.split(entry["command"])
    kept = [words[0]]
    skip_next = False
    for word in words[1:]:
        if skip_next:
            skip_next = False
        elif word in ("-o", "-MT", "-MF"):
            skip_next = True
        elif word not in ("-c", "-MD", entry["file"]):
            kept.append(word)
    return kept + ["-fsyntax-only", str(source)]


def default_include_folders(compiler):
    """The folders the compiler searches for <...> on its own, in its order."""
    result = subprocess.run([compiler, "-xc++", "-E", "-v", "-"], input="", capture_output=True, text=True,
                            check=True)
    lines = result.stderr.splitlines()
    start = lines.index("#include <...> search starts here:") + 1
    end = lines.index("End of search list.")
    return [line.strip() for line in lines[start:end]]


def shadowed_folders(compiler, into):
    """The compiler's include folders, each one that holds a hidden library replaced by links to the
    rest of it."""
    folders = []
    for number, folder in enumerate(default_include_folders(compiler)):
        entries = os.listdir(folder) if os.path.isdir(folder) else []
        if not HIDDEN.intersection(entries):
            folders.append(folder)
            continue
        shadow = pathlib.Path(into) / f"include{number}"
        shadow.mkdir()
        for name in entries:
            if name not in HIDDEN:
                (shadow / name).symlink_to(os.path.join(folder, name))
        folders.append(str(shadow))
    return folders


def isolated(command, folders):
    return command[:1] + ["-nostdinc"] + [word for folder in folders for word in ("-isystem", folder)] + command[1:]


def run(command, directory):
    return subprocess.run(command, cwd=directory, capture_output=True, text=True)


class ProgramHeaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.commands = program_commands()
        cls.scratch = tempfile.TemporaryDirectory()
        compiler = shlex.split(cls.commands[0]["command"])[0] if cls.commands else "c++"
        cls.folders = shadowed_folders(compiler, cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_build_names_the_programs_sources(self):
        files = {pathlib.Path(entry["file"]).relative_to(SOURCE_DIR).parts[0] for entry in self.commands}
        self.assertEqual(files, set(PROGRAM_FOLDERS))
        self.assertNotEqual(self.folders, default_include_folders(shlex.split(self.commands[0]["command"])[0]),
                            "the compiler's folders hold none of the libraries, so nothing would be hidden")

    def test_every_program_source_compiles_without_the_libraries_headers(self):
        def check(entry):
            return entry["file"], run(isolated(syntax_only(entry, entry["file"]), self.folders), entry["directory"])

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            for file, result in pool.map(check, self.commands):
                with self.subTest(file=os.path.relpath(file, SOURCE_DIR)):
                    self.assertEqual(result.returncode, 0, result.stderr[-3000:])

    def test_a_program_file_that_includes_a_library_header_fails(self):
        entry = self.commands[0]
        for library, header, text in PROBES:
            with self.subTest(library=library):
                probe = pathlib.Path(self.scratch.name) / f"probe_{library}.cpp"
                probe.write_text(text)
                command = syntax_only(entry, probe)
                self.assertEqual(run(command, entry["directory"]).returncode, 0,
                                 f"{header} is not installed, so its absence proves nothing")
                hidden = run(isolated(command, self.folders), entry["directory"])
                self.assertNotEqual(hidden.returncode, 0)
                self.assertIn(header, hidden.stderr)


if __name__ == "__main__":
    unittest.main()
