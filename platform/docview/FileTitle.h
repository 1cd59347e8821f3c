#pragma once
// The name under which a file is shown to the user, as in a document's title.

#include <QByteArray>
#include <QString>

// The file's name without its folder, as Qt shows it (PathBytes.h: a byte that is no UTF-8 shows
// as U+FFFD). Linux desktops show file names whole, so the extension stays: "/home/u/run.mov"
// gives "run.mov". (The grabber looks for the player's title with and without the extension, so
// either form pairs with it.)
QString GetFileTitle(const QByteArray& pathName);
