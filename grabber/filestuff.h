#pragma once
// Path and text routines of the frame grabber.
//
// The routines split paths as text, without asking the filesystem, so they work on names of
// files that do not exist yet. They know three forms of the Windows forms toolkit's paths — a
// drive ("C:\dir\clip.bmp"), a network share ("\\srv\share\clip.bmp") and a relative path — and,
// when the separator is '/', the Linux root ("/home/u/shot.bmp"). The separator is a parameter
// so that the same routines serve paths of both kinds.

#include <string>
#include <string_view>

inline constexpr char kPathSeparator = '/';

// Hands out the pieces of a text between delimiter characters, one a call. A non-empty text
// starts a new scan of it; empty text continues the scan that the previous call left. Of the
// delimiter characters, the first in the set that occurs anywhere in the rest of the text
// decides where the piece ends (not the earliest occurrence of any of them). A delimiter at the
// very start gives an empty piece; so does continuing a scan that has nothing left. An empty
// delimiter set returns the rest of the scan and leaves it in place.
// There is one scan for the whole program, and FileNameOf and DirectoryOf use it too.
// Throws RuntimeError Overflow when a delimiter lies beyond position 32767, or the set is
// longer than that, because the grabber counts positions in 16-bit integers.
std::string NextToken(std::string_view text, std::string_view delimiters);

// The characters before the first NUL, or the whole text when it has none. Texts filled in by
// the system arrive in fixed-size buffers padded with NULs.
std::string TrimAtNul(std::string_view text);

// The last name of a path: "clip.bmp" for "C:\dir\sub\clip.bmp" and for "/home/u/clip.bmp".
// An empty piece ends the path, so "C:\a\\b\clip.bmp" names "a". Empty when there is no name.
std::string FileNameOf(std::string_view path, char separator = kPathSeparator);

// The folder part of a path with its separator at the end: "C:\dir\sub\" for
// "C:\dir\sub\clip.bmp", "\\srv\share\dir\" for "\\srv\share\dir\clip.bmp" and "/home/u/" for
// "/home/u/shot.bmp". A path without a name gives its drive or server part alone ("C:" for "C:\").
std::string DirectoryOf(std::string_view path, char separator = kPathSeparator);

// The extension of a file name, looked for in its last three characters only: "bmp" for
// "clip.bmp", "jp" for "clip.jp", empty for "clip." and for "clip.jpeg". The name ends at a NUL.
std::string ExtensionOf(std::string_view name);

// The name without its extension and the dot before it ("clip" for "clip.bmp"); the name itself
// when ExtensionOf finds no extension.
std::string StripExtension(std::string_view name);
