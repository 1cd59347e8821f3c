/*
 * Handles paths as raw bytes and matches Qt's text back to them. Decoding can lose bytes, so the
 * way back does not rely on encoding: it lists the real folders and compares decoded names. No
 * state is kept between calls.
 */
#include "PathBytes.h"

#include <QFile>

#include <dirent.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// Works on the text alone, without looking at the disk: "/a/./b//../c/" keeps a and c and gives
// "/a/c/".
QByteArray cleanedPath(const QByteArray& path)
{
    std::vector<QByteArray> kept;
    for (const QByteArray& component : path.split('/')) {
        if (component.isEmpty() || component == ".")
            continue;
        // A ".." with no name before it must stay, so "../../x" comes out unchanged.
        if (component == ".." && !kept.empty() && kept.back() != "..")
            kept.pop_back();
        else
            kept.push_back(component);
    }
    QByteArray cleaned = path.startsWith('/') ? QByteArray("/") : QByteArray();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            cleaned += '/';
        cleaned += kept[i];
    }
    if (cleaned.isEmpty())
        return ".";
    // The second test keeps "/" from becoming "//".
    if (path.endsWith('/') && !cleaned.endsWith('/'))
        cleaned += '/';
    return cleaned;
}

// The entries of the folder that Qt shows as the name, in the order the folder lists them; none
// when the folder cannot be listed.
std::vector<QByteArray> entriesShownAs(const QByteArray& folder, const QString& name)
{
    std::vector<QByteArray> matches;
    const std::unique_ptr<DIR, FolderCloser> listing(::opendir(folder.constData()));
    if (!listing)
        return matches;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (QFile::decodeName(entry->d_name) == name)
            matches.emplace_back(entry->d_name);
    }
    return matches;
}

} // namespace

QByteArray absolutePathBytes(const QByteArray& path)
{
    if (path.startsWith('/'))
        return cleanedPath(path);
    // std::filesystem hands the current folder over as the bytes getcwd gives, where Qt's
    // currentPath would decode them.
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // Without a current folder the path is still cleaned but stays relative.
    if (error)
        return cleanedPath(path);
    return cleanedPath(QByteArray::fromStdString(current.native()) + '/' + path);
}

QString shownPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

PathBytesLookup findPathBytes(const QString& path)
{
    PathBytesLookup lookup;
    if (path.startsWith(u'/'))
        lookup.path = "/";
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        // An empty path means the current folder; "." is used for the listing but never added to
        // the result.
        const std::vector<QByteArray> matches =
            entriesShownAs(lookup.path.isEmpty() ? QByteArray(".") : lookup.path, component);
        // Later components do not reset this, and the search goes on inside the first match.
        if (matches.size() > 1)
            lookup.result = PathBytesLookup::Result::Ambiguous;
        if (!lookup.path.isEmpty() && !lookup.path.endsWith('/'))
            lookup.path += '/';
        lookup.path += matches.empty() ? QFile::encodeName(component) : matches.front();
    }
    return lookup;
}
