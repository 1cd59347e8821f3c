#pragma once
// File paths as the bytes the file system holds.
//
// A Linux file name is bytes, and nothing makes it UTF-8: a movie copied from an old Latin-1
// system may be called "caf\xe9.mov". Qt turns a name into text by decoding it as UTF-8, with a
// replacement character (U+FFFD) for every byte that is none, and back by encoding the text, which
// gives other bytes and so another, missing file. The shell therefore keeps a path as its bytes
// and decodes it only to show it.

#include <QByteArray>
#include <QString>

// The path made absolute against the current folder and cleaned as QFileInfo::absoluteFilePath
// cleans it: no "." components or doubled separators, each ".." taken away with the component
// before it, a trailing separator kept. Every byte of the path and of the current folder's path
// stays as it is.
QByteArray absolutePathBytes(const QByteArray& path);

// The path as Qt shows it, and as its file dialog lists it: decoded as UTF-8, each byte that is
// none as U+FFFD.
QString shownPath(const QByteArray& path);

// The bytes behind a path that Qt gives as text, such as its file dialog's choice.
struct PathBytesLookup {
    enum class Result {
        // Every component was matched, or could not be and was encoded as it stands (a folder that
        // cannot be listed, a name no entry shows as); opening the path tells whether it exists.
        Found,
        // Several entries of one folder show as the component, so the text cannot tell which
        // was meant; the path holds the first of them.
        Ambiguous,
    };
    Result result = Result::Found;
    QByteArray path;
};

// Component by component, from the root for an absolute path or the current folder for another,
// lists the folder reached so far and takes the entry whose shown name is the component's text.
PathBytesLookup findPathBytes(const QString& path);
