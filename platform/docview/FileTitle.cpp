#include "FileTitle.h"

#include <QFileInfo>

QString GetFileTitle(const QString& pathName)
{
    return QFileInfo(pathName).fileName();
}
