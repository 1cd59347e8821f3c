/*
 * Shows what follows a path's last slash, or all without one.
 */
#include "FileTitle.h"

#include "PathBytes.h"

QString GetFileTitle(const QByteArray& pathName)
{
    return shownPath(pathName.mid(pathName.lastIndexOf('/') + 1));
}
